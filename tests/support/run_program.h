// Runs the built programs from tests, as a player or an author would.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qm::test {

struct Outcome {
  int status = -1;     // the exit status; -1 when the command did not exit
  std::string output;  // stdout and stderr
};

// Runs a shell command, collecting what it prints.
inline Outcome RunShell(const std::string& command) {
  Outcome r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs the engine in `folder` with `args`; HOME and the XDG folders point into it.
inline Outcome RunProgramIn(const std::string& folder, const std::string& args) {
  return RunShell("cd '" + folder + "' && HOME='" + folder + "' XDG_CONFIG_HOME='" + folder +
                  "/config' XDG_DATA_HOME='" + folder + "/data' XDG_RUNTIME_DIR='" + folder + "' '" + QM_BINARY_DIR +
                  "/quillmoor' " + args);
}

}  // namespace qm::test
