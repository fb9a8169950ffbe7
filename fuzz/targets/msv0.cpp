// "MSV0" state stack files (states.load): the whole file is checked before
// the stack changes, then each saved state is pushed and handed its data.
// The states are C states, so no script runs.
#include <cstring>

#include "fuzz_support.h"
#include "sorna/sn_states.h"
#include "sorna/sn_states_stack.h"

namespace {

size_t loaded_bytes;

void _load(const char* data) { loaded_bytes += strlen(data); }

void register_states() {
    sn_states_init();
    StateDesc desc{};
    desc.load = _load;
    for (const char* name : {"menu", "level", "a", "fifteen_chars__"})
        sorna_states_register(name, &desc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    static const bool registered = (register_states(), true);
    (void)registered;
    const char* path = fuzz::as_file(data, size, ".msv");
    uint32_t before = fuzz::bytes_in_use();
    states.size = 0;
    bool whole = fuzz::run([&] { sorna_states_load(path); });
    if (states.size > STATES_MAX_STACK)
        abort();
    states.size = 0;
    if (whole)
        fuzz::expect_no_growth(before);
    return 0;
}
