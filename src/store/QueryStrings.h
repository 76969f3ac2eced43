#pragma once

#include <string>

namespace store
{

// What a connection string asks for. Understood: "key=value" pairs separated by semicolons, keys
// without regard to case, a value optionally in double quotes (a doubled quote inside stands for
// one). Provider must be MSDASQL or MSDASQL.1, Data Source "dBASE Files"; Mode Read, Write or
// Read|Write (ReadWrite too); Persist Security Info True or False; Initial Catalog names the
// folder and must be present. Anything else raises StoreError naming what was not understood.
struct ConnectionSettings {
    std::string folder;
    bool readOnly = false;

    static ConnectionSettings parse(const std::string& connection);
};

// What a record source asks for. Understood: SELECT * FROM table [ORDER BY field [ASC]], words
// without regard to case, blanks free, an optional closing semicolon. The ordering field must
// lead one of the table's indexes, since the rows come in that index's order.
struct RecordSourceQuery {
    std::string table;
    std::string orderBy; // "" record order
    std::string index;   // the index giving that order; "" record order

    static RecordSourceQuery parse(const std::string& recordSource);
};

} // namespace store
