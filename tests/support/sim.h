// Tests reach the simulated widgets through the same dlopen'ed library the program binds.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "drivers/sim/sim_control.h"

namespace tavrel::test {

inline constexpr const char* kSimPath = TAVREL_SIM_PATH;
inline constexpr const char* kSerial0 = "TAV00001";
inline constexpr const char* kSerial1 = "TAV00002";

// The control API of the loaded simulator, resolved by name.
struct SimControl {
// The argument names a member, so it cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TAVREL_SIM_FN(name)                                                      \
    decltype(&::TavrelSim_##name) name = Resolve<decltype(&::TavrelSim_##name)>( \
        "TavrelSim"                                                              \
        "_" #name);
    // NOLINTEND(bugprone-macro-parentheses)
    // The simulator, or a variant of it built from the same sources.
    explicit SimControl(const char* path = kSimPath)
        : library(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    void* library;
    template <typename Fn>
    Fn Resolve(const char* symbol) {
        if (library == nullptr) throw std::runtime_error(std::string("cannot load ") + kSimPath);
        auto fn = reinterpret_cast<Fn>(dlsym(library, symbol));
        if (fn == nullptr) throw std::runtime_error(std::string("missing ") + symbol);
        return fn;
    }
    TAVREL_SIM_FN(Reset)
    TAVREL_SIM_FN(RemoveAll)
    TAVREL_SIM_FN(AddDevice)
    TAVREL_SIM_FN(RemoveDevice)
    TAVREL_SIM_FN(Inject)
    TAVREL_SIM_FN(QueueLength)
    TAVREL_SIM_FN(SetReadCap)
    TAVREL_SIM_FN(FailWrite)
    TAVREL_SIM_FN(FailListings)
    TAVREL_SIM_FN(FailOpens)
    TAVREL_SIM_FN(SetOpenFailure)
    TAVREL_SIM_FN(HostBytes)
    TAVREL_SIM_FN(HostMessageCount)
    TAVREL_SIM_FN(HostMessage)
    TAVREL_SIM_FN(ClearHostRecord)
    TAVREL_SIM_FN(Mode)
    TAVREL_SIM_FN(CallCount)
    TAVREL_SIM_FN(SetPacing)
    TAVREL_SIM_FN(SetSource)
    TAVREL_SIM_FN(SetSourceFile)
    TAVREL_SIM_FN(SetFrameRate)
    TAVREL_SIM_FN(FramesSent)
    TAVREL_SIM_FN(MessagesSent)
    TAVREL_SIM_FN(SetIdentityReplies)
#undef TAVREL_SIM_FN

    // Two widgets, nothing generated: only what a test injects arrives.
    void Quiet() {
        Reset();
        SetPacing(nullptr, TAVREL_SIM_PACING_NONE);
    }
    std::string HostBytesOf(const char* serial) {
        std::string out(1 << 16, '\0');
        out.resize(HostBytes(serial, out.data(), static_cast<uint32_t>(out.size())));
        return out;
    }
};

inline SimControl& Sim() {
    static SimControl control;
    return control;
}

}  // namespace tavrel::test
