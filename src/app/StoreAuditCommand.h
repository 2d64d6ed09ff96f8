#pragma once
// `quendril [--home DIR] --verify-store`: the store audit on the terminal, without a
// window. Exit code 0 only when there is nothing to report.
namespace quendril {

/// True when the command line asks for the audit.
bool wantsStoreAudit(int argc, char **argv);
int runStoreAudit(int argc, char **argv);

} // namespace quendril
