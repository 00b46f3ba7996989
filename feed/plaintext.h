#pragma once
#include <QString>

namespace pelkora {

// A feed string as it is shown outside the HTML views (list cells, tooltips):
// one isolated run (FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE) so that
// nothing in it can reorder the text around it, with the controls that would
// reorder or hide its own characters dropped: the embeddings and overrides
// (U+202A-U+202E), the isolates (an unmatched PDI would end the run early)
// and the invisible characters that join or separate nothing a reader can
// see (U+200B, U+2060-U+2064, U+206A-U+206F, U+180E, U+FEFF). Joiners
// (U+200C, U+200D) and the marks LRM and RLM stay: scripts and emoji need
// them, and inside the run they move nothing outside it. Empty stays empty.
QString IsolatedText(const QString &text);

} // namespace pelkora
