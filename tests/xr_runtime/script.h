#pragma once
// The test runtime's script: what the headset and the controllers do, frame by frame, and
// which submitted frames to write to disk. One directive per line, '#' starts a comment:
//
//   size W H                      recommended eye image size (default 256 256)
//   fov LEFT RIGHT UP DOWN        half angles in degrees, left and down to the -x / -y side
//   ipd METRES                    distance between the eyes (default 0.064)
//   rate HZ                       frame rate the runtime paces xrWaitFrame to (default 90)
//   profile PATH                  interaction profile to use among those suggested
//   fail FUNCTION CODE            make xrCreateInstance or xrCreateSession return CODE
//   at FRAME head X Y Z YAW PITCH ROLL       head pose in the local space from FRAME on
//   at FRAME hand left|right KEY VALUES...   controller state from FRAME on, KEY one of
//       menu 0|1, squeeze 0|1, trigger V, pad X Y none|touch|click
//   capture FRAME PREFIX          writes PREFIX-left.ppm and PREFIX-right.ppm of FRAME
//
// FRAME counts xrWaitFrame calls from 0. Angles turn counter-clockwise seen from the
// positive axis: a yaw of 90 turns the view from -z to -x.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xrtest {

struct HandState {
    bool menu = false;
    bool squeeze = false;
    float trigger = 0;
    float padX = 0, padY = 0;
    bool padTouch = false;
    bool padClick = false;
};

struct HeadPose {
    float position[3] = {0, 1.6f, 0};
    float yaw = 0, pitch = 0, roll = 0;  // degrees
};

struct ScriptEvent {
    uint64_t frame = 0;
    bool isHead = false;
    HeadPose head;
    int hand = 0;  // 0 left, 1 right
    std::string key;
    std::vector<std::string> values;
};

struct Script {
    uint32_t width = 256, height = 256;
    float fov[4] = {45, 45, 45, 45};  // left, right, up, down
    float ipd = 0.064f;
    double rate = 90;
    std::string profile;
    std::map<std::string, int32_t> failures;  // function name -> result code
    std::vector<ScriptEvent> events;          // in file order
    std::map<uint64_t, std::string> captures;
};

// Parses the script text; false with a message naming the line on a bad directive.
bool ParseScript(const std::string& text, Script* out, std::string* error);

// Applies the events of `frame` to the head and hands.
void ApplyEvents(const Script& script, uint64_t frame, HeadPose* head, HandState hands[2]);

}  // namespace xrtest
