// The stored database password and the maker's decoder for it.
#pragma once

#include <QString>

class EngineHost;

// The plain password for the encoded value of the profile. Uses the maker's decoder library when it
// can be loaded; an encoded value longer than 1000 characters gives the empty text. Without the
// library the value is used as it is, and the host's activity log says so once per run.
QString DecodeString(const QString &encoded, EngineHost *host = nullptr);
void ResetDecoderNoteForTesting();
