// neb-publish: builds an update-service site from the maker's source folder.
#include "publish/Publisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds an update-service site from a source folder."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("The maker's source folder."));
    parser.addPositionalArgument(QStringLiteral("site"), QStringLiteral("The site folder to write."));
    parser.process(app);
    if (parser.positionalArguments().size() != 2)
        parser.showHelp(2);
    const PublishResult r =
        publishSite(parser.positionalArguments().at(0), parser.positionalArguments().at(1));
    if (!r.ok) {
        std::fprintf(stderr, "neb-publish: %s\n", qPrintable(r.error));
        return 1;
    }
    std::printf("%d structure entries, %lld database versions, %d client files\n", r.structureEntries,
                static_cast<long long>(r.dbVersions.size()), r.clientFiles);
    return 0;
}
