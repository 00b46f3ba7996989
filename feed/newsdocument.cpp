#include "feed/newsdocument.h"

#include "feed/documenttext.h"
#include "feed/numberread.h"

#include <QStringView>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace pelkora {
namespace {

using namespace documenttext;

constexpr std::array<const char *, 5> FieldNames = { "KonuPath", "KonuBaslik", "KonuBolum", "KonuTarih", "KonuDetay" };
constexpr std::string_view ItemPrefix = "KonuSira";

// Parses the body and checks that it has exactly one root element named
// Values. Returns the reason when it does not.
QString parseValues(const QByteArray &body, pugi::xml_document &doc, pugi::xml_node &values)
{
    if (static_cast<std::size_t>(body.size()) > MaxDocumentBytes)
        return QStringLiteral("document is larger than %1 bytes").arg(MaxDocumentBytes);
    // ws_pcdata keeps blanks between child elements: they belong to an element's text.
    QByteArray text;
    pugi::xml_encoding encoding;
    if (QString reason = NormaliseEncoding(body, text, encoding); !reason.isEmpty())
        return reason;
    // pugixml takes any character and turns a bad reference into U+FFFD or
    // an end of text; XML does not, and neither does the program.
    const QString chars = DocumentText(body, text, encoding);
    if (const qsizetype bad = ForbiddenCharacter(chars); bad >= 0)
        return QStringLiteral("not well-formed XML: a character XML does not allow at %1")
            .arg(LineAndColumn(chars, bad));
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_doctype;
    const pugi::xml_parse_result res = doc.load_buffer(text.constData(), text.size(), options, encoding);
    if (res.status == pugi::status_no_document_element)
        return QStringLiteral("no root element");
    if (!res)
        return QStringLiteral("not well-formed XML: %1 at %2")
            .arg(QString::fromUtf8(res.description()), LineAndColumn(text, res.offset));
    int roots = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element)
            ++roots;
        // A feed has no use for a DTD; its entities are where expansion bombs live.
        if (n.type() == pugi::node_doctype)
            return QStringLiteral("document has a DTD");
    }
    if (roots != 1)
        return QStringLiteral("not well-formed XML: %1 root elements").arg(roots);
    values = doc.document_element();
    if (std::string_view(values.name()) != "Values")
        return QStringLiteral("root element is not Values but %1").arg(QString::fromUtf8(values.name()));
    return {};
}

// The whole text content of an element: all descendant text and CDATA, as
// XPath's string() gives it.
std::string textContent(pugi::xml_node element)
{
    static const pugi::xpath_query whole("string(.)");
    return whole.evaluate_string(element);
}

// Item number of an element named KonuSira<n>: digits only, no leading zero.
int itemNumber(std::string_view name, int limit)
{
    if (!name.starts_with(ItemPrefix))
        return 0;
    name.remove_prefix(ItemPrefix.size());
    if (name.empty() || name.front() == '0' || name.size() > 6)
        return 0;
    unsigned n = 0; // unsigned: no sign is read
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (error != std::errc() || end != name.data() + name.size())
        return 0;
    return n <= static_cast<unsigned>(limit) ? static_cast<int>(n) : 0;
}

// All elements of the document in document order, each with the end of its
// subtree, so "first element named X below E" becomes a binary search over
// the positions of the elements named X. One pass, no recursion.
class ElementIndex {
public:
    ElementIndex(const pugi::xml_document &doc, int itemLimit) : items_(static_cast<std::size_t>(itemLimit) + 1)
    {
        std::vector<std::size_t> open;
        pugi::xml_node n = doc.first_child();
        while (n) {
            const bool isElement = n.type() == pugi::node_element;
            if (isElement) {
                const std::size_t pos = elements_.size();
                elements_.push_back({ n, 0, -1 });
                const std::string_view name = n.name();
                for (std::size_t f = 0; f < FieldNames.size(); ++f)
                    if (name == FieldNames[f])
                        byField_[f].push_back(pos);
                if (const int item = itemNumber(name, itemLimit); item && !items_[item])
                    items_[item] = pos + 1;
                open.push_back(pos);
                if (n.first_child()) {
                    n = n.first_child();
                    continue;
                }
                close(open);
            }
            // Climb out of every subtree that is done, closing its element.
            while (!n.next_sibling()) {
                n = n.parent();
                if (!n || n.type() == pugi::node_document) {
                    n = {};
                    break;
                }
                close(open);
            }
            if (n)
                n = n.next_sibling();
        }
        while (!open.empty())
            close(open);
    }

    // Position of item n's element plus one, or 0 when there is none.
    std::size_t item(int n) const { return items_[n]; }

    QString field(std::size_t itemPos, std::size_t f)
    {
        const auto &list = byField_[f];
        const std::size_t end = elements_[itemPos].end;
        const auto it = std::upper_bound(list.begin(), list.end(), itemPos);
        if (it == list.end() || *it >= end)
            return QString::fromLatin1(MissingField);
        // Nested items can share one field element: read its text once.
        int &slot = elements_[*it].text;
        if (slot < 0) {
            slot = static_cast<int>(texts_.size());
            texts_.push_back(QString::fromUtf8(textContent(elements_[*it].node)));
        }
        return texts_[static_cast<std::size_t>(slot)];
    }

private:
    struct Element {
        pugi::xml_node node;
        std::size_t end; // one past the last element of its subtree
        int text = -1; // its text in texts_, once read
    };
    void close(std::vector<std::size_t> &open)
    {
        elements_[open.back()].end = elements_.size();
        open.pop_back();
    }

    std::vector<Element> elements_;
    std::array<std::vector<std::size_t>, FieldNames.size()> byField_;
    std::vector<std::size_t> items_;
    std::vector<QString> texts_;
};

} // namespace

NewsReadResult ReadNewsDocument(const QByteArray &body)
{
    pugi::xml_document doc;
    pugi::xml_node values;
    if (QString reason = parseValues(body, doc, values); !reason.isEmpty())
        return { std::nullopt, reason };
    const pugi::xml_node countNode = values.child("KonuSayisi");
    if (!countNode)
        return { std::nullopt, QStringLiteral("Values has no KonuSayisi child") };
    const std::string countText = textContent(countNode);
    const double count = ReadNumber(countText);
    if (!std::isfinite(count))
        return { std::nullopt, QStringLiteral("KonuSayisi is not finite") };
    if (count < 0)
        return { std::nullopt, QStringLiteral("KonuSayisi is negative") };
    if (count != std::floor(count))
        return { std::nullopt, QStringLiteral("KonuSayisi is not a whole number") };
    if (count > MaxItemCount)
        return { std::nullopt, QStringLiteral("KonuSayisi is above %1").arg(MaxItemCount) };

    const int n = static_cast<int>(count);
    NewsDocument result;
    result.ItemCount = count + 0.0; // folds -0 into 0
    result.countIsNumber = HasNumber(countText);
    result.items.resize(static_cast<std::size_t>(n) + 1);
    ElementIndex index(doc, n);
    for (int i = 1; i <= n; ++i) {
        NewsItem &item = result.items[i];
        const std::size_t pos = index.item(i);
        if (!pos) {
            item = { MissingField, MissingField, MissingField, MissingField, MissingField };
            result.missingItems.push_back(i);
            continue;
        }
        item.KonuPath = index.field(pos - 1, 0);
        item.KonuBaslik = index.field(pos - 1, 1);
        item.KonuBolum = index.field(pos - 1, 2);
        item.KonuTarih = index.field(pos - 1, 3);
        item.KonuDetay = index.field(pos - 1, 4);
    }
    return { std::move(result), {} };
}

StatusReadResult ReadStatusDocument(const QByteArray &body)
{
    pugi::xml_document doc;
    pugi::xml_node values;
    if (QString reason = parseValues(body, doc, values); !reason.isEmpty())
        return { std::nullopt, reason };
    const pugi::xml_node counterNode = values.child("DataChangeStatus");
    if (!counterNode)
        return { std::nullopt, QStringLiteral("Values has no DataChangeStatus child") };
    const std::string text = textContent(counterNode);
    const double value = std::nearbyint(ReadNumber(text));
    if (!std::isfinite(value))
        return { std::nullopt, QStringLiteral("DataChangeStatus is not finite") };
    // 2^63 is exactly representable; anything at or past it does not fit.
    constexpr double Limit = 9223372036854775808.0;
    if (value >= Limit || value < -Limit)
        return { std::nullopt, QStringLiteral("DataChangeStatus does not fit a 64-bit integer") };
    return { static_cast<qint64>(value), {}, HasNumber(text), QString::fromStdString(text) };
}

} // namespace pelkora
