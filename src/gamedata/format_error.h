#pragma once
#include <stdexcept>
#include <string>

namespace gamedata {

namespace vyntree {

// Thrown when game data does not have the shape its reader needs (a count or offset that
// reaches outside the chunk, a tree too deep to be real data, an index out of range).
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vyntree

}  // namespace gamedata
