// Inflates a gzip body as it arrives, piece by piece, without holding it whole.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class GzipInflater
{
public:
    enum class Fed
    {
        More,    // taken; more may follow (or the stream has ended: finished())
        Stopped, // the output function asked to stop
        Bad      // not a gzip stream, or bytes after its end; error() says which
    };
    // Takes the inflated bytes; false stops the inflation.
    using Output = std::function<bool(const char *data, qint64 size)>;

    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater &) = delete;
    GzipInflater &operator=(const GzipInflater &) = delete;

    Fed feed(const char *data, qint64 size, const Output &output);
    // The stream's end (with its checksum) has been read.
    bool finished() const { return FFinished; }
    QString error() const { return FError; }

private:
    struct Stream;
    std::unique_ptr<Stream> FStream;
    bool FFinished = false;
    QString FError;
};
