/*
 * Poses a body costume's skeleton with a dance motion at one moment and prints the matrices as
 * JSON. RunPose passes the parsed arguments to Pose, which builds the armature, starts the dance,
 * advances it to the requested time, and only then applies the dance's pose to the armature and
 * reads the matrices back. Errors travel as exceptions up to RunPose, which turns them into a
 * message and status 1. The JSON is written after all of that has succeeded, so a failed
 * calculation leaves the output stream empty.
 */
#include "pose_command.h"

#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "characters/body_armature.h"
#include "characters/part_extractors.h"
#include "gamedata/format_error.h"
#include "gamedata/vyntree.h"
#include "platform/fatal_error.h"
#include "render/gfx/gfx.h"
#include "showdata/costume.h"
#include "showdata/karaoke.h"

namespace posecommand {

namespace {

// Floats printed as the shortest text that reads back as the same float.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

template <typename T>
T ParseNumber(const std::string& option, const std::string& text, T low, T high,
              const std::string& expected) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The range test is written as a negation so that "nan", which std::from_chars accepts for
    // floats, fails it as well. "12x" is refused because ptr stops at the x, and "-1" for an
    // unsigned type because no minus sign is accepted there.
    if (text.empty() || ec != std::errc() || ptr != end || !(value >= low && value <= high))
        throw PoseInputError(option + ": '" + text + "' is not " + expected);
    return value;
}

int32_t ParseInt(const std::string& option, const std::string& text, int32_t low, int32_t high) {
    return ParseNumber<int32_t>(
        option, text, low, high,
        "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
}

// Reading a container: what went wrong, with the file it went wrong in.
template <typename Read>
auto ReadContainer(const std::string& path, Read&& read) {
    // The callback does the whole reading, so either kind of error thrown in it gets the file's
    // name. For a filesystem error only the system's reason is taken, as the path is already in
    // the message.
    try {
        return read();
    } catch (const std::filesystem::filesystem_error& e) {
        throw PoseInputError("cannot read " + path + ": " + e.code().message());
    } catch (const gamedata::vyntree::FormatError& e) {
        throw PoseInputError(path + ": " + e.what());
    }
}

// True stands for the first word, which is how the two set flags of PoseRequest are filled: "vorl"
// and "first" give true.
bool ParseSet(const std::string& option, const std::string& text, const char* first,
              const char* second) {
    if (text == first) return true;
    if (text == second) return false;
    throw PoseInputError(option + ": '" + text + "' is neither " + first + " nor " + second);
}

// The show's body extractor with host memory standing in for the two mapped bone buffers.
class HostBodyExtractor final : public VYNHostGirl::TMDExtractorBody {
public:
    using TMDExtractorBody::TMDExtractorBody;

    void CreateBoneBuffers(VYNHostGirl::TMDArmature& a) override {
        const size_t matrices =
            VYNHostGirl::TMDArmature::BoneBufferSize(a.BoneCount()) / sizeof(platform::Matrix);
        for (int f = 0; f < 2; ++f) {
            a.frameMatrices[f].assign(a.BoneCount() + VYNHostGirl::TMDArmature::kSpareBones,
                                      platform::Matrix::Identity());
            boneMemory[f].assign(matrices, platform::Matrix{});
            // Points into the vector's storage, so it is taken after assign, which may reallocate,
            // and holds until boneMemory is filled for another armature.
            a.mappedBones[f] = reinterpret_cast<uint8_t*>(boneMemory[f].data());
        }
    }

    std::array<std::vector<platform::Matrix>, 2> boneMemory;  // of the last armature made
};

// Keep both together: the armature's mappedBones point into the extractor. Members are destroyed
// in reverse order, so the armature goes first, while that memory still exists.
struct PosedBody {
    std::unique_ptr<HostBodyExtractor> extractor;  // owns the bone memory
    std::unique_ptr<VYNHostGirl::TMDArmatureBody> armature;
};

// The body armature a show builds for this girl, costume and motion set: numbering, control
// bones and the figure, morph and scale adjustments.
PosedBody BuildBody(const PoseRequest& r) {
    showdata::VYNCostume costume;
    costume.file_path = r.body;
    // The costume's kind follows the body's own set, while CreateArmature below is given the
    // motion's set. Separate options choose the two, so they may differ.
    costume.kind =
        r.bodyIsVorl ? showdata::CostumeKind::SeriesFirst : showdata::CostumeKind::SeriesSecond;
    costume.orig_hg_num = r.origHgNum;
    PosedBody body;
    body.extractor = ReadContainer(r.body, [&] {
        return std::make_unique<HostBodyExtractor>(nullptr, nullptr, costume, uint32_t(r.girl), 0);
    });
    body.armature = body.extractor->CreateArmature(r.motionIsVorl);
    // A null armature means that this skeleton was refused for the motion's set; it has to stop
    // here because Pose dereferences the pointer unchecked.
    if (!body.armature)
        throw PoseInputError(std::string("the skeleton of this ") +
                             (r.bodyIsVorl ? "first" : "second") +
                             "-set body cannot take a motion of the " +
                             (r.motionIsVorl ? "first" : "second") + " data set");
    return body;
}

std::shared_ptr<showdata::VYNKaraoke::Dance> LoadDance(const PoseRequest& r) {
    auto motion = ReadContainer(r.dance, [&] {
        const gamedata::vyntree::VYNTree tree(r.dance);
        return std::make_shared<gamedata::vyntree::Motion>(
            gamedata::vyntree::GetMotionChunk(tree, r.motionIndex));
    });
    std::shared_ptr<showdata::VYNKaraoke::Dance> dance;
    if (r.motionIsVorl)
        dance = std::make_shared<showdata::VYNKaraoke::VORLDance>(std::move(motion));
    else
        dance = std::make_shared<showdata::VYNKaraoke::TULODance>(std::move(motion));
    dance->loop = r.loop;
    return dance;
}

// How a show starts its dance at time 0: the rest pose, then frame 0 blended in over ten
// warm-up passes.
void StartDance(showdata::VYNMotion& dance) {
    dance.startTime = 0;
    std::fill(dance.pose.begin(), dance.pose.end(), platform::Matrix::Identity());
    std::fill(dance.poseA.begin(), dance.poseA.end(), platform::Matrix::Identity());
    dance.SampleFrame(0, dance.poseB);
    // The weights run 0.1, 0.2 and so on to 1.0. Dividing an integer counter makes the last one
    // exactly 1, where adding 0.1f ten times would drift.
    for (int i = 1; i <= 10; ++i) dance.LerpPose(float(i) / 10.0f);
}

Json MatrixJson(const platform::Matrix& m) {
    Json row = Json::array();
    for (const auto& r : m.m)
        for (float v : r) row.push_back(v);
    return row;
}

Json MatricesJson(const std::vector<platform::Matrix>& matrices) {
    Json out = Json::array();
    for (const platform::Matrix& m : matrices) out.push_back(MatrixJson(m));
    return out;
}

Json Pose(const PoseRequest& r) {
    PosedBody body = BuildBody(r);
    const std::shared_ptr<showdata::VYNKaraoke::Dance> dance = LoadDance(r);
    StartDance(*dance);
    dance->Update(r.time);

    VYNHostGirl::TMDArmatureBody& a = *body.armature;
    // Frame 0 is also the one read back below. The root offset is applied to bone 0 after the
    // pose, and Update comes last, before the matrices are read.
    a.BeginFrame(0);
    a.ApplyPose(dance->pose);
    a.TransformBone(0, platform::Matrix::Translation(r.root[0], r.root[1], r.root[2]));
    a.Update();

    // Sized from frameMatrices, to which CreateBoneBuffers gives kSpareBones entries on top of the
    // bone count; "model" below covers the bones alone.
    std::vector<platform::Matrix> skinning(a.frameMatrices[0].size());
    for (size_t b = 0; b < skinning.size(); ++b) skinning[b] = a.SkinningMatrix(uint32_t(b));
    std::vector<platform::Matrix> model(a.BoneCount());
    for (size_t b = 0; b < model.size(); ++b) a.GetBoneMatrix(int(b), model[b]);

    Json out;
    out["bone_count"] = a.BoneCount();
    out["skinning"] = MatricesJson(skinning);
    out["model"] = MatricesJson(model);
    out["pose"] = MatricesJson(dance->pose);
    out["frame_count"] = dance->frameCount;
    out["finished"] = dance->finished;
    return out;
}

}  // namespace

PoseRequest ParsePoseArguments(const std::vector<std::string>& args) {
    PoseRequest r;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances the loop's own index, so a value is consumed and not looked at again as an
        // option or file: after "--time 1500" the loop goes on behind 1500. a still refers to the
        // option, which the message needs.
        auto next = [&]() -> const std::string& {
            if (++i >= args.size()) throw PoseInputError(a + ": missing value");
            return args[i];
        };
        if (a == "--loop") {
            r.loop = true;
        } else if (a == "--motion-index") {
            r.motionIndex = ParseInt(a, next(), 0, INT32_MAX);
        } else if (a == "--motion-set") {
            r.motionIsVorl = ParseSet(a, next(), "vorl", "tulo");
        } else if (a == "--kind") {
            r.bodyIsVorl = ParseSet(a, next(), "first", "second");
        } else if (a == "--girl") {
            r.girl = ParseInt(a, next(), 0, showdata::kHostGirlCount - 1);
        } else if (a == "--orig") {
            r.origHgNum = ParseInt(a, next(), -1, showdata::kHostGirlCount - 1);
        } else if (a == "--time") {
            r.time = ParseNumber<uint32_t>(a, next(), 0, UINT32_MAX,
                                           "a whole number of milliseconds below 2^32");
        } else if (a == "--root") {
            for (float& v : r.root)
                v = ParseNumber<float>(a, next(), -1e30f, 1e30f, "a number within +-1e30");
        } else if (a.rfind("--", 0) == 0) {
            throw PoseInputError("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    // Checked after the loop because files and options may be mixed freely; only the order of the
    // two files counts.
    if (files.size() != 2) throw PoseInputError("expected BODY and DANCE");
    r.body = files[0];
    r.dance = files[1];
    return r;
}

int RunPose(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        const Json json = Pose(ParsePoseArguments(args));
        out << json.dump(2) << "\n";
        return 0;
    } catch (const platform::FatalError& e) {
        // FatalError carries its text as a list of lines, joined here with spaces into one.
        err << "gamedata-dump pose:";
        for (const std::string& line : e.lines) err << " " << line;
        err << "\n";
    } catch (const std::exception& e) {
        err << "gamedata-dump pose: " << e.what() << "\n";
    }
    return 1;
}

}  // namespace posecommand
