// Ctrl+C, SIGTERM and SIGHUP (a closed terminal) for the headless commands.
// The first such signal asks the run to stop: the run's cancel checks see it
// between tiles, rows and strips, and a wait for another writer's lock ends,
// so it ends within a moment with nothing written and nothing left behind,
// and the command exits with 128 + the signal's number (130, 143, 129).
// A second one ends the process at once, as the signal would.
#pragma once

namespace kel {

// Installs the handlers. SIGINT is left alone when it is ignored at start,
// as a shell does for a command run in the background, and so is SIGHUP
// (nohup). SIGPIPE is ignored: a closed standard output ends the progress
// (TConsole stops writing to it), not the run.
void CatchInterrupts();

// The signal caught so far, or 0.
int CaughtInterrupt();

// 128 + the signal caught, or 0.
int InterruptExitStatus();

}  // namespace kel
