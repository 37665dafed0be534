/*
 * Runs the Python catalog generator as a child process on small JSON catalogs and judges it by
 * exit code and error output. Generate writes the data into a temporary folder, starts the script
 * and returns both results; the generated output itself is not examined. One test expects success,
 * the other feeds in one fault at a time.
 */
#include "ChildProcess.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What remains of a run once its temporary folder is gone: the exit code and the text from
// standard error.
struct Outcome {
    int exitCode;
    QString errors;
};

// Runs the catalog generator on one data file, as the build does.
Outcome Generate(const QByteArray& json, const QString& name = QStringLiteral("SampleTexts"))
{
    QTemporaryDir dir;
    // The file name matters, because the generator compares it with the "catalog" value inside the
    // data. The default name fits the "SampleTexts" used in the cases.
    const QString path = dir.filePath(name + ".json");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(json);
    // Closing flushes the data to disk before the other process opens the file.
    file.close();
    Kestova::Testing::TestProcess generator;
    // The script takes the output folder first and the data file after it.
    generator.start(QStringLiteral(PYTHON_EXECUTABLE),
                    {QStringLiteral(GENERATOR_SCRIPT), dir.filePath("out"), path});
    generator.waitForFinished(30000);
    return {generator.exitCode(), QString::fromUtf8(generator.readAllStandardError())};
}

} // namespace

TEST(CatalogGenerator, AcceptsConsistentData)
{
    // Translations may reorder placeholders as long as they use the same ones: {0} and {1} appear
    // in both languages. Doubled braces are literal text, so "{{0}}" does not count as a
    // placeholder.
    const Outcome outcome = Generate(R"({"catalog": "SampleTexts", "languages": ["en", "de"], "texts": [
        {"key": "Count", "en": "{0} of {1}", "de": "{1}: {0}"},
        {"key": "Literal", "en": "{{0}} and \\ as is", "de": "{{0}} und \\ so"}]})");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
}

TEST(CatalogGenerator, FailsOnInconsistentData)
{
    // Each row breaks one rule and names a fragment of the message it must cause. In the first,
    // both texts have one placeholder, but {0} against {1}, so comparing the number of
    // placeholders alone would not be enough.
    const struct {
        const char* fault;
        const char* json;
        const char* message;
    } cases[] = {
        {"placeholder mismatch",
         R"({"catalog": "SampleTexts", "languages": ["en", "de"], "texts": [{"key": "A", "en": "{0} x", "de": "{1} x"}]})",
         "placeholders"},
        {"translation in an English-only catalog",
         R"({"catalog": "SampleTexts", "languages": ["en"], "texts": [{"key": "A", "en": "x", "fr": "y"}]})",
         "without that language"},
        {"key without English",
         R"({"catalog": "SampleTexts", "languages": ["en", "de"], "texts": [{"key": "A", "de": "y"}]})",
         "no English"},
        {"duplicate key",
         R"({"catalog": "SampleTexts", "languages": ["en"], "texts": [{"key": "A", "en": "x"}, {"key": "A", "en": "y"}]})",
         "duplicate key"},
        {"missing translation",
         R"({"catalog": "SampleTexts", "languages": ["en", "it"], "texts": [{"key": "A", "en": "x"}]})",
         "no \"it\" text"},
        {"malformed format",
         R"({"catalog": "SampleTexts", "languages": ["en"], "texts": [{"key": "A", "en": "{0"}]})",
         "malformed"},
        {"catalog named unlike its file",
         R"({"catalog": "OtherTexts", "languages": ["en"], "texts": [{"key": "A", "en": "x"}]})", "must be"},
        {"not JSON", R"({"catalog": "SampleTexts", )", "SampleTexts.json"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Generate(c.json);
        EXPECT_EQ(outcome.exitCode, 1) << c.fault;
        // The exit code is the same for every fault, so the message is what shows that the
        // generator stopped for the intended reason.
        EXPECT_TRUE(outcome.errors.contains(QString::fromUtf8(c.message)))
            << c.fault << ": " << outcome.errors.toStdString();
    }
}
