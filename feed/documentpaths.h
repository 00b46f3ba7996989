#pragma once

namespace pelkora {

// Where the feed server keeps its two documents, below its base address:
// the announcements and the change counter that is checked between them.
inline constexpr char NewsDocumentPath[] = "/pelkora/haberyeni.xml";
inline constexpr char StatusDocumentPath[] = "/pelkora/haberstatus.xml";

} // namespace pelkora
