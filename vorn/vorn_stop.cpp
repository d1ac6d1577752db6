// The stop signals of a run: a handler that only notes the first one, and the question
// the run's safe points ask.
#include "vorn/vorn_stop.h"

#include <signal.h>

#include <array>

namespace {

struct VORN_STOP_SIGNAL {
    int Signal;
    const char* Name;
};

constexpr std::array<VORN_STOP_SIGNAL, 3> g_VornStopSignals = {{
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP"},
}};

volatile sig_atomic_t g_VornStopSignal = 0;
std::array<struct sigaction, g_VornStopSignals.size()> g_VornPreviousActions{};
bool g_VornHandlersInstalled = false;
bool g_VornChangeBegun = false;

void _VornNoteStopSignal(int Signal)
{
    // The stop signals are blocked while this runs, so the first one stays the one noted.
    if (g_VornStopSignal == 0) {
        g_VornStopSignal = Signal;
    }
}

}  // namespace

void VornInstallStopHandlers()
{
    g_VornStopSignal = 0;
    g_VornChangeBegun = false;
    struct sigaction action {};
    action.sa_handler = _VornNoteStopSignal;
    // Interrupted system calls start again: the library and the host layer below it are
    // never cut short by a signal, only asked at the safe points to stop.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const VORN_STOP_SIGNAL& stop : g_VornStopSignals) {
        sigaddset(&action.sa_mask, stop.Signal);
    }
    for (size_t i = 0; i < g_VornStopSignals.size(); i++) {
        sigaction(g_VornStopSignals[i].Signal, &action, &g_VornPreviousActions[i]);
    }
    g_VornHandlersInstalled = true;
}

void VornRestoreStopHandlers()
{
    if (!g_VornHandlersInstalled) {
        return;
    }
    for (size_t i = 0; i < g_VornStopSignals.size(); i++) {
        sigaction(g_VornStopSignals[i].Signal, &g_VornPreviousActions[i], nullptr);
    }
    g_VornHandlersInstalled = false;
}

bool VornIsStopRequested()
{
    return g_VornStopSignal != 0;
}

int VornGetStopSignal()
{
    return g_VornStopSignal;
}

const char* VornGetStopSignalName(int Signal)
{
    for (const VORN_STOP_SIGNAL& stop : g_VornStopSignals) {
        if (stop.Signal == Signal) {
            return stop.Name;
        }
    }
    return "a signal";
}

void VornBeginChange()
{
    g_VornChangeBegun = true;
}

bool VornIsChangeBegun()
{
    return g_VornChangeBegun;
}
