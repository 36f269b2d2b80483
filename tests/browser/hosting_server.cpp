// The network commands' nginx hosting server, built into this test package
// as well.
#include "cli/hosting_server.cpp"  // NOLINT(bugprone-suspicious-include)
