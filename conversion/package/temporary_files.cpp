#include "conversion/package/temporary_files.h"

#include <atomic>
#include <cstdint>
#include <unistd.h>

namespace {

constexpr int slot_count = 8;
constexpr int path_capacity = 4096;

// A slot's tag: its state in the low two bits, and above them a count of the records it has
// held, so that a reader can tell that the path it copied was not rewritten meanwhile.
constexpr std::uint32_t state_mask = 3;
constexpr std::uint32_t free_slot = 0;
constexpr std::uint32_t filling = 1;
constexpr std::uint32_t held = 2;

// The characters are atomics too: a handler may read a path while another thread writes one.
struct Slot
{
    std::atomic<std::uint32_t> tag{0};
    std::atomic<char> path[path_capacity]{};
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<char>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// Process-wide by necessity: see the header.
Slot slots[slot_count];

} // namespace

void TemporaryFileRecord::record(const char *native_path) noexcept
{
    forget();
    int length = 0;
    while (native_path[length] != '\0') {
        if (++length >= path_capacity)
            return;
    }
    for (int i = 0; i < slot_count; ++i) {
        std::uint32_t tag = slots[i].tag.load();
        if ((tag & state_mask) != free_slot
            || !slots[i].tag.compare_exchange_strong(tag, ((tag & ~state_mask) + 4) | filling))
            continue;
        for (int c = 0; c <= length; ++c)
            slots[i].path[c].store(native_path[c], std::memory_order_relaxed);
        slots[i].tag.store(((tag & ~state_mask) + 4) | held, std::memory_order_release);
        slot_ = i;
        return;
    }
}

void TemporaryFileRecord::forget() noexcept
{
    if (slot_ < 0)
        return;
    Slot &slot = slots[slot_];
    slot.tag.store(slot.tag.load() & ~state_mask);
    slot_ = -1;
}

void remove_temporary_files() noexcept
{
    for (Slot &slot : slots) {
        const std::uint32_t tag = slot.tag.load(std::memory_order_acquire);
        if ((tag & state_mask) != held)
            continue;
        char path[path_capacity];
        int c = 0;
        do
            path[c] = slot.path[c].load(std::memory_order_relaxed);
        while (path[c] != '\0' && ++c < path_capacity);
        std::atomic_thread_fence(std::memory_order_acquire); // the copy comes before the check
        if (c == path_capacity || slot.tag.load(std::memory_order_relaxed) != tag)
            continue; // rewritten while it was copied: not the file recorded when we looked
        ::unlink(path);
    }
}
