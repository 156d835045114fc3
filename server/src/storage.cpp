/*
 * Dispatches a database URL to the SQLite or PostgreSQL engine by its scheme prefix.
 */
#include "storage.hpp"

namespace quillfen::server {

Result<std::unique_ptr<Storage>> open_storage(const std::string& url) {
    if (url.rfind("sqlite:", 0) == 0) {
        // Drops the seven characters of "sqlite:", so "sqlite:data/q.db" opens "data/q.db".
        std::string path = url.substr(7);
        if (path.empty()) return Error{"The database URL sqlite: needs a file path."};
        return open_sqlite(path);
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        return open_postgresql(url);
    }
    return Error{"The database must be sqlite:PATH or a postgresql:// URI."};
}

}  // namespace quillfen::server
