#pragma once

// A throw-away PostgreSQL cluster from Debian's packages: initdb and pg_ctl
// in a temporary folder, listening only on a Unix socket in that folder, no
// password. initdb refuses to run as root, so as root the cluster runs as the
// user nobody, which then owns the folder.

#include <string>

#include "result.hpp"

namespace quillfen::server::testing {

class PgCluster {
public:
    // Started on first use, stopped and removed when the process exits.
    // A failure to start is an Error, for the caller to fail on.
    static Result<PgCluster*> shared();

    // A new, empty database, as a postgresql:// URI.
    Result<std::string> create_database();

    const std::string& folder() const { return folder_; }
    // The user the server processes run as ("nobody" when we are root).
    const std::string& run_as() const { return run_as_; }

    ~PgCluster();

private:
    PgCluster() = default;
    Status start();
    std::string uri(const std::string& database) const;

    std::string folder_;
    std::string bin_;
    std::string run_as_;
    bool running_ = false;
    int next_database_ = 0;
};

}  // namespace quillfen::server::testing
