/*
 * Turns a line-based text script into settings and per-frame input events, then replays those
 * events onto head and hand state. ParseScript splits each line into words and checks every event
 * before storing it. ApplyEvents relies on that: it indexes and converts the stored value strings
 * again without checks, so events must come through the parser or satisfy the same rules.
 */
#include "xr_runtime/script.h"

#include <sstream>

namespace xrtest {

namespace {

// Requires the whole word to be consumed, so "1.5" passes while "1.5x" fails; the exceptions stof
// throws for non-numeric or out-of-range text become false.
bool ToFloat(const std::string& s, float* out) {
    try {
        size_t used = 0;
        *out = std::stof(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

bool ToUInt(const std::string& s, uint64_t* out) {
    try {
        size_t used = 0;
        *out = std::stoull(s, &used);
        // stoull accepts a minus sign and wraps the result, so "-1" would otherwise become the
        // largest 64-bit value. Empty text throws before s[0] is read.
        return used == s.size() && s[0] != '-';
    } catch (...) {
        return false;
    }
}

// Guards the value count and format that ApplyEvents depends on; a key accepted here also needs a
// branch there to have an effect.
bool ParseHandValues(const std::string& key, const std::vector<std::string>& v) {
    float f = 0;
    if (key == "menu" || key == "squeeze") return v.size() == 1 && (v[0] == "0" || v[0] == "1");
    if (key == "trigger") return v.size() == 1 && ToFloat(v[0], &f);
    if (key == "pad")
        return v.size() == 3 && ToFloat(v[0], &f) && ToFloat(v[1], &f) &&
               (v[2] == "none" || v[2] == "touch" || v[2] == "click");
    return false;
}

}  // namespace

bool ParseScript(const std::string& text, Script* out, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Cutting at the hash first lets a comment follow a command; a line holding only a comment
        // yields no words and is skipped.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        bool ok = false;
        uint64_t u = 0;
        if (w[0] == "size" && w.size() == 3) {
            uint64_t h = 0;
            ok = ToUInt(w[1], &u) && ToUInt(w[2], &h) && u > 0 && h > 0 && u <= 4096 && h <= 4096;
            out->width = uint32_t(u);
            out->height = uint32_t(h);
        } else if (w[0] == "fov" && w.size() == 5) {
            ok = true;
            for (int i = 0; i < 4; ++i) ok = ok && ToFloat(w[1 + i], &out->fov[i]);
        } else if (w[0] == "ipd" && w.size() == 2) {
            ok = ToFloat(w[1], &out->ipd);
        } else if (w[0] == "rate" && w.size() == 2) {
            float r = 0;
            ok = ToFloat(w[1], &r) && r > 0;
            out->rate = r;
        } else if (w[0] == "profile" && w.size() == 2) {
            out->profile = w[1];
            ok = true;
        } else if (w[0] == "fail" && w.size() == 3) {
            try {
                out->failures[w[1]] = std::stoi(w[2]);
                ok = true;
            } catch (...) {
            }
        } else if (w[0] == "capture" && w.size() == 3) {
            ok = ToUInt(w[1], &u);
            out->captures[u] = w[2];
        } else if (w[0] == "at" && w.size() >= 3 && ToUInt(w[1], &u)) {
            ScriptEvent e;
            e.frame = u;
            if (w[2] == "head" && w.size() == 9) {
                e.isHead = true;
                float* f[6] = {&e.head.position[0], &e.head.position[1], &e.head.position[2],
                               &e.head.yaw,         &e.head.pitch,       &e.head.roll};
                ok = true;
                for (int i = 0; i < 6; ++i) ok = ok && ToFloat(w[3 + i], f[i]);
            } else if (w[2] == "hand" && w.size() >= 5 && (w[3] == "left" || w[3] == "right")) {
                e.hand = w[3] == "left" ? 0 : 1;
                e.key = w[4];
                // With exactly five words this leaves the list empty, which ParseHandValues
                // rejects.
                e.values.assign(w.begin() + 5, w.end());
                ok = ParseHandValues(e.key, e.values);
            }
            if (ok) out->events.push_back(e);
        }
        // Unknown commands, wrong word counts and bad values all end here. Parsing stops at the
        // first one, with earlier lines already written to out.
        if (!ok) {
            *error = "line " + std::to_string(number) + ": " + line;
            return false;
        }
    }
    return true;
}

// Events for the same frame apply in script order, so the later one wins. Fields no event names
// keep their previous values.
void ApplyEvents(const Script& script, uint64_t frame, HeadPose* head, HandState hands[2]) {
    for (const ScriptEvent& e : script.events) {
        if (e.frame != frame) continue;
        if (e.isHead) {
            *head = e.head;
            continue;
        }
        HandState& h = hands[e.hand];
        if (e.key == "menu") h.menu = e.values[0] == "1";
        if (e.key == "squeeze") h.squeeze = e.values[0] == "1";
        if (e.key == "trigger") h.trigger = std::stof(e.values[0]);
        if (e.key == "pad") {
            h.padX = std::stof(e.values[0]);
            h.padY = std::stof(e.values[1]);
            // A click also counts as a touch: "click" sets both flags, "touch" only this one,
            // "none" clears both.
            h.padTouch = e.values[2] != "none";
            h.padClick = e.values[2] == "click";
        }
    }
}

}  // namespace xrtest
