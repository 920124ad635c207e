#include "util/PasswordDecoder.h"

#include "platform/Platform.h"
#include "util/EngineHost.h"

#include <optional>
#include <string>

namespace {

bool gDecoderNoteShown = false; // the note about the missing decoder, once per run

} // namespace

QString DecodeString(const QString &encoded, EngineHost *host)
{
    constexpr int kMaxEncoded = 1000; // the decoder's buffer
    if (encoded.size() > kMaxEncoded)
        return QString();
    const std::optional<std::string> decoded = platform::decodePassword(encoded.toStdString());
    if (decoded)
        return QString::fromStdString(*decoded);
    if (!gDecoderNoteShown && host) {
        gDecoderNoteShown = true;
        host->AddLog(
            QStringLiteral("No password decoder (ztUtils) found: the stored password is used as it is."));
    }
    return encoded;
}

void ResetDecoderNoteForTesting()
{
    gDecoderNoteShown = false;
}
