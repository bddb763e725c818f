#pragma once
// Named points at which a test build can stop the process, so that every
// interleaving of two workstations around a commit, a recovery, an upgrade or a
// backup is a repeatable test instead of a lucky timing.
//
//   SALUBRITATE_STOP_AT=name[@N][,name[@N]...]   the points (N: the Nth time it
//                                                 is reached, default the first)
//   SALUBRITATE_STOP_MODE=kill|wait               kill: SIGKILL at once (default);
//                                                 wait: create DIR/name.reached, then
//                                                 wait until DIR/name.go exists
//   SALUBRITATE_STOP_DIR=DIR                      where the marker files go
//
// Release packages build without SALUBRITATE_STOP_POINTS, and the call is empty.
namespace core {

#ifdef SALUBRITATE_STOP_POINTS
void StopPoint(const char* name);
#else
inline void StopPoint(const char*) {}
#endif

}  // namespace core
