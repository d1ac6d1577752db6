// An orderly stop on SIGINT, SIGTERM and SIGHUP: the handler only notes the signal; the
// run asks at its safe points (between devices and ports, before a change starts) and,
// once it stops, gives back what it holds as after any failure. A change already begun
// (an NVM write and its commit) is always finished first.
#pragma once

// Installs the handlers for a run and forgets any signal of an earlier run; further
// signals while the run stops are noted the same way, so nothing cuts the release short.
void VornInstallStopHandlers();
// Puts back the handlers that were there before.
void VornRestoreStopHandlers();
// A safe point's question: has a stop been asked for?
bool VornIsStopRequested();
// The first stop signal of the run, 0 when none came.
int VornGetStopSignal();
// Its name ("SIGINT"), for the line that reports the stop.
const char* VornGetStopSignalName(int Signal);
// Called once a change passed its last safe point: from then on the run ends with what the
// change answers, not as stopped, whatever signal comes.
void VornBeginChange();
bool VornIsChangeBegun();
