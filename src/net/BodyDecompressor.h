// Unpacks a compressed body (gzip or zstd) as it arrives, piece by piece, without holding it whole.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class BodyDecompressor
{
public:
    enum class Format
    {
        Gzip,
        Zstd // unpacks many times faster than gzip: what a large list comes as where the service has it
    };
    enum class Fed
    {
        More,    // taken; more may follow (or the stream has ended: finished())
        Stopped, // the output function asked to stop
        Bad      // not a stream of the format, or bytes after its end; error() says which
    };
    // Takes the unpacked bytes; false stops the unpacking.
    using Output = std::function<bool(const char *data, qint64 size)>;

    explicit BodyDecompressor(Format format);
    ~BodyDecompressor();
    BodyDecompressor(const BodyDecompressor &) = delete;
    BodyDecompressor &operator=(const BodyDecompressor &) = delete;

    Fed feed(const char *data, qint64 size, const Output &output);
    // The stream's end (with its checksum, where the stream carries one) has been read.
    bool finished() const { return FFinished; }
    QString error() const { return FError; }

private:
    Fed feedGzip(const char *data, qint64 size, const Output &output);
    Fed feedZstd(const char *data, qint64 size, const Output &output);

    struct Stream;
    std::unique_ptr<Stream> FStream;
    bool FFinished = false;
    QString FError;
};
