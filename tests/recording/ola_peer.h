// The peer's own tools, for the tests of the show files: its recorder's verifier, and its player
// and recorder on a private olad that hears what the player sends.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "tests/recording/temp_folder.h"

namespace tavrel::test {

// What the peer's own reader says of a show file, and its exit code.
inline std::pair<std::string, int> Verify(const std::string& show) {
    const std::string command = "ola_recorder --verify " + show + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return {"popen failed", -1};
    std::string said;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        said.append(buffer, n);
    return {said, pclose(out)};
}

// olad in network and process namespaces of its own (its port is fixed; whatever the script
// started dies with it), as an ordinary user (it refuses root): the recorder listens on
// universes given while the player plays the show.
inline constexpr const char* kPlayback = R"sh(D=$1
ip link set lo up || exit 3
run() { if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi; }
# Started in the background as the process itself, so that its PID can be signalled.
spawn() { if [ "$(id -u)" = 0 ]; then exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else exec "$@"; fi; }
spawn olad --config-dir "$D/conf" --no-http --log-level 1 > "$D/olad.log" 2>&1 &
# Wait for olad's port without a client: OLA's clients start a daemon of their own when none
# answers.
for i in $(seq 100); do ss -ltn | grep -q ':9010 ' && break; sleep 0.1; done
spawn ola_recorder --record "$D/heard.show" --universes "$2" > "$D/rec.log" 2>&1 &
REC=$!
# Play only once the recorder's universes are there, so that it hears the first frame.
for u in $(echo "$2" | tr , ' '); do
  for i in $(seq 100); do run ola_uni_info 2>/dev/null | grep -Eq "^ +$u[[:space:]]" && break; sleep 0.1; done
done
# Twice: the player may end before its very last frame left it, so only the first round is
# checked, whole.
run ola_recorder --playback "$D/out.show" --iterations 2 > "$D/play.log" 2>&1
PLAYED=$?
# Control-C makes the recorder save what it heard, once the last frame had time to reach it
# through olad on a loaded machine; olad, and anything else, dies with the namespace.
sleep 1
kill -INT $REC
wait $REC
exit $PLAYED
)sh";

// Why the player and recorder cannot run here, or empty when they can.
inline std::string PeerMissing() {
    if (std::system("command -v olad ola_recorder setpriv ip ss >/dev/null 2>&1") != 0)
        return "OLA (Debian package ola), setpriv, ip or ss is not installed";
    if (std::system("unshare -npf true >/dev/null 2>&1") != 0 &&
        std::system("unshare -rnpf true >/dev/null 2>&1") != 0)
        return "no network and process namespaces for a private olad (unshare refused)";
    return "";
}

// The folder opened to the ordinary user olad runs as, with a folder for its settings.
inline void ShareWithOlad(const TempFolder& folder) {
    chmod(folder.path().c_str(), 0777);
    mkdir(folder.File("conf").c_str(), 0777);
    chmod(folder.File("conf").c_str(), 0777);
}

struct PeerRun {
    std::string skip;  // why it could not run, or empty
    bool ok = false;   // the player played out.show, the recorder wrote heard.show
    std::string logs;  // the player's and olad's, when it did not
};

// Plays the folder's out.show twice while the recorder records `universes` ("1,7") into
// heard.show.
inline PeerRun PlayAndRecord(const TempFolder& folder, const std::string& universes) {
    PeerRun run;
    chmod(folder.File("out.show").c_str(), 0644);
    std::ofstream(folder.File("play.sh")) << kPlayback;
    const bool root = geteuid() == 0;
    const std::string command = std::string("timeout 60 unshare ") +
                                (root ? "-npf --kill-child" : "-rnpf --kill-child") + " sh " +
                                folder.File("play.sh") + " " + folder.path() + " " + universes +
                                " >/dev/null 2>&1";
    const int played = std::system(command.c_str());
    if (WIFEXITED(played) && WEXITSTATUS(played) == 3)
        run.skip = "the network namespace has no loopback";
    run.ok = WIFEXITED(played) && WEXITSTATUS(played) == 0;
    if (!run.ok) run.logs = ReadWhole(folder.File("play.log")) + ReadWhole(folder.File("olad.log"));
    std::system(("rm -rf " + folder.File("conf")).c_str());  // olad's settings
    return run;
}

}  // namespace tavrel::test
