#pragma once
// The hub's side of the install benchmark, run in a process of its own so
// that its peak memory is the hub's: loads vesk_hub_testing.so in the test
// host with an audio thread at real-time pace, lets it start (its check for
// updates against the loopback server), then runs one command and prints
//   RESULT key=value ...
// on stdout. Modes:
//   install-one DRIVE ROW EXPECTED_INFO   press "action" with ROW selected
//   install-all DRIVE EXPECTED_INFO       press "updateall"
//   idle DRIVE SECONDS                    no audio, no command: CPU time used
//   presses DRIVE COUNT                   press "check" COUNT times at random
//                                         moments: press to "Checking ..." on
//                                         "info", median, p95, max
// An install whose "info" ends other than expected also prints
//   FAILURE <what info shows>
#include <string>
#include <vector>

namespace bench {

int runHubChild(const std::vector<std::string>& arguments);

}  // namespace bench
