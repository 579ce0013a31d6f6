#pragma once
// The application window as the GPU wrapper presents into it.
#include "platform/window.h"
#include "render/gpu_wrapper.h"

namespace app {

class WindowPresentation final : public render::PresentationWindow {
public:
    explicit WindowPresentation(const platform::Window& window) : window_(window) {}

    std::vector<std::string> InstanceExtensions() const override;
    VkSurfaceKHR CreateSurface(VkInstance instance) const override;
    void ClientSize(int32_t* width, int32_t* height) const override {
        window_.ClientSize(width, height);
    }

private:
    const platform::Window& window_;
};

}  // namespace app
