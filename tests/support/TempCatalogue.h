#pragma once

#include "store/Catalogue.h"
#include "store/Value.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport
{

// A new catalogue of four empty tables in a temporary folder, open, and removed at the end.
// `cpg`, when given, names the tables' code page in a .cpg file beside each ("UTF-8", "850").
class TempCatalogue
{
public:
    using Row = std::vector<std::pair<std::string, store::Value>>;

    explicit TempCatalogue(const QString& cpg = QString());
    bool isValid() const { return m_db != nullptr; }
    QString path() const { return m_dir.path(); }
    const std::shared_ptr<store::Catalogue>& db() const { return m_db; }

    // Puts this catalogue in the shared values (DatabasePath, CatalogueDb, ReportsPath).
    void install() const;

    // Appends one record with the given fields (names as in the table; others stay blank).
    void add(std::string_view table, const Row& fields) const;
    void addBand(const QString& key, const QString& name, const QString& country = QString(),
                 const QString& details = QString()) const;
    void addCountry(const QString& key, const QString& name) const;
    void addComp(const QString& key, const QString& name, const QString& format = QString()) const;
    void addCompTrk(const QString& compKey, const QString& bandKey1, int tracks,
                    const QString& col1 = QString(), const QString& bandKey2 = QString(),
                    const QString& col2 = QString(), const QString& bandKey3 = QString()) const;

    // A field's text (null as "") of every live record, in the index's order ("" record order).
    QStringList texts(std::string_view table, std::string_view field,
                      std::string_view index = {}) const;
    long long count(std::string_view table) const;

private:
    QTemporaryDir m_dir;
    std::shared_ptr<store::Catalogue> m_db;
};

} // namespace testsupport
