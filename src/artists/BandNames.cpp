#include "artists/BandNames.h"

#include "store/Schema.h"
#include "store/StoreError.h"
#include "ui/TextOrder.h"

#include <QStringDecoder>

#include <algorithm>

namespace artists
{

namespace sch = store::schema;

namespace
{

const std::string& bandNameField()
{
    static const std::string name(sch::bands::BandName);
    return name;
}

// Equal as the name index compares: accents count, letter case and trailing blanks do not.
bool sameIndexKey(const QString& a, const QString& b)
{
    return ui::compareText(a, b) == 0;
}

} // namespace

QString trimBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from] == QLatin1Char(' '))
        ++from;
    while (to > from && text[to - 1] == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}

bool hasNonPrintable(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return true;
    }
    return false;
}

QString firstCharacters(const QString& text, int count)
{
    qsizetype end = 0;
    for (int n = 0; n < count && end < text.size(); ++n) {
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

bool seekBandName(store::Cursor& bands, const QString& name)
{
    bands.setIndex(std::string(sch::bands::NameIndex));
    bands.seek(store::SeekOp::Equal, name.toStdString());
    if (bands.noMatch())
        return false;
    const std::string first = bands.bookmark();
    for (; !bands.eof(); bands.moveNext()) {
        const QString found = QString::fromStdString(bands.text(bandNameField()));
        if (!sameIndexKey(found, name))
            break;
        if (found == name)
            return true;
    }
    bands.setBookmark(first);
    return true;
}

bool bandNameTaken(store::Cursor& bands, const QString& name, const std::string& except)
{
    bands.setIndex(std::string(sch::bands::NameIndex));
    bands.seek(store::SeekOp::Equal, name.toStdString());
    if (bands.noMatch())
        return false;
    for (; !bands.eof(); bands.moveNext()) {
        if (!sameIndexKey(QString::fromStdString(bands.text(bandNameField())), name))
            break;
        if (except.empty() || !bands.isAt(except))
            return true;
    }
    return false;
}

std::size_t bandNameField(const store::Cursor& bands)
{
    const auto fields = bands.fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (store::sameName(fields[i].name, sch::bands::BandName))
            return i;
    throw store::StoreError("Table " + std::string(sch::Bands) + " has no field " +
                            std::string(sch::bands::BandName) + ".");
}

int bandNameWidth(const store::Cursor& bands)
{
    for (const store::FieldDef& f : bands.fields()) {
        if (store::sameName(f.name, sch::bands::BandName))
            return f.width;
    }
    return sch::bands::NameWidth;
}

void appendUtf8(QString& chars, std::string_view text)
{
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const auto size = static_cast<qsizetype>(text.size());
    if (ascii) { // most names: no decoding
        chars.append(QLatin1StringView(text.data(), size));
        return;
    }
    // Decoded in place, without a string of its own: UTF-16 never takes more units than UTF-8
    // takes bytes.
    static QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const qsizetype at = chars.size();
    chars.resize(at + size);
    const QChar* end = decoder.appendToBuffer(chars.data() + at, QByteArrayView(text.data(), size));
    chars.resize(end - chars.constData());
}

} // namespace artists
