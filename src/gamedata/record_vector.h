#pragma once
// Vectors for records that a reader converts straight into place. Growing one by resize()
// leaves the new elements unwritten (no zero fill), so a large array is written once, by the
// reader, instead of being cleared first and overwritten afterwards. Everything else
// (copies, push_back, insert) constructs elements as usual.
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace gamedata {

template <typename T>
struct RecordAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = RecordAllocator<U>;
    };

    RecordAllocator() = default;
    template <typename U>
    RecordAllocator(const RecordAllocator<U>&) noexcept {}

    // Plain records only: their objects come into being with the storage or with the bytes
    // copied into it, so skipping construction leaves nothing undone but the initial value.
    template <typename U>
    void construct(U*) noexcept {
        static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U> &&
                      (std::is_aggregate_v<U> || std::is_trivially_default_constructible_v<U>));
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

template <typename T>
using RecordVector = std::vector<T, RecordAllocator<T>>;

}  // namespace gamedata
