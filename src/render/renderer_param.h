#pragma once

namespace render {

// Rendering parameters pushed to every character part; the models read positions 3
// (ambient), 13 (specular value) and 14 (specular rate).
struct RendererParam {
    float values[20] = {0, 0, 0, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0,    0,
                        0, 0, 0, 0,    0,    0,    0,    0,    1.0f, 1.0f};
    float& operator[](int i) { return values[i]; }
    float operator[](int i) const { return values[i]; }
};

}  // namespace render
