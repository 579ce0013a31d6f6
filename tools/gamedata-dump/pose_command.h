#pragma once
// `gamedata-dump pose BODY DANCE [options]`: a body costume posed by a dance motion at a show
// time, computed as a show does it but with the bone buffer in plain memory, as JSON.
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace posecommand {

// Bad input of any kind: the message goes to standard error and the command ends with 1.
struct PoseInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PoseRequest {
    std::string body;   // body costume container
    std::string dance;  // container with motion chunks
    int32_t motionIndex = 0;
    bool motionIsVorl = true;  // the motion's data set
    bool bodyIsVorl = true;    // the costume's data set
    int32_t girl = 0;          // 0-22
    int32_t origHgNum = -1;    // the costume's owner; -1 for none
    bool loop = false;
    uint32_t time = 0;          // ms since the show started
    float root[3] = {0, 0, 0};  // the girl's root translation
};

// The arguments after "pose". Throws PoseInputError.
PoseRequest ParsePoseArguments(const std::vector<std::string>& args);

// Runs the command: JSON on `out` and 0, or a message on `err` and 1.
int RunPose(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace posecommand
