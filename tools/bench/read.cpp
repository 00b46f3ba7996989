// Reading generated news documents: the program's reader against one
// document-wide path search per item.
#include "feed/newsdocument.h"
#include "tools/bench/bench.h"

#include <pugixml.hpp>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace pelkora::bench {
namespace {

// The literal way: one document-wide path search per item, then one per field.
std::size_t readLiterally(const QByteArray &body)
{
    pugi::xml_document doc;
    doc.load_buffer(body.constData(), body.size());
    const pugi::xml_node values = doc.select_node("Values").node();
    const int count = values.select_node("KonuSayisi").node().text().as_int();
    std::size_t chars = 0;
    for (int n = 1; n <= count; ++n) {
        // Starting from the document, the search for item n walks past the n - 1 items before it,
        // so the time per item grows with the document. The name must match whole: KonuSira1 does
        // not find KonuSira10.
        const pugi::xml_node item = doc.select_node((".//KonuSira" + std::to_string(n)).c_str()).node();
        for (const char *f : { "KonuPath", "KonuBaslik", "KonuBolum", "KonuTarih", "KonuDetay" }) {
            const pugi::xpath_node field = item.select_node((std::string(".//") + f).c_str());
            // string(.) joins all the text under the field, so the text is really built before it
            // is measured. A field that is absent counts as 3.
            chars += field ? pugi::xpath_query("string(.)").evaluate_string(field).size() : 3;
        }
    }
    return chars;
}

// Runs read at least once and starts no new run after 300 ms or 1000 runs, so small documents are
// averaged over many runs while a slow one is timed once. For example, 40 runs over 1000 items in
// 300 ms give 300 000 000 / 1000 / 40 / 1000 = 7.5 us per item.
template <typename F> double microsPerItem(int items, F &&read)
{
    QElapsedTimer t;
    int reps = 0;
    t.start();
    do {
        read();
        ++reps;
    } while (t.elapsed() < 300 && reps < 1000);
    return static_cast<double>(t.nsecsElapsed()) / 1000.0 / reps / items;
}

} // namespace

int benchRead()
{
    std::printf("%8s  %16s  %16s  %8s\n", "items", "indexed us/item", "literal us/item", "ratio");
    for (int items : { 100, 1000, 10000 }) {
        const QByteArray body = generate(items);
        // A document the reader refuses would time nothing but the refusal.
        if (const NewsReadResult first = ReadNewsDocument(body); !first.document) {
            std::fprintf(stderr, "pelkora-bench read: the %d-item document (%zu bytes) is past the reader's limits: %s\n",
                items, static_cast<std::size_t>(body.size()), qPrintable(first.reason));
            return 1;
        }
        const double indexed = microsPerItem(items, [&] { (void)ReadNewsDocument(body); });
        const double literal = microsPerItem(items, [&] { readLiterally(body); });
        // A ratio above 1 means the indexed reader was faster.
        std::printf("%8d  %16.2f  %16.2f  %8.1f\n", items, indexed, literal, literal / indexed);
    }
    return 0;
}

} // namespace pelkora::bench
