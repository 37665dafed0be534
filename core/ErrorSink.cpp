/*
 * Turns exceptions into text: the type, the message and, in the described form, the chain of
 * nested errors. Two helpers call each other, one rethrowing an exception_ptr to learn what it
 * holds, the other writing a std::exception and looking for an error nested inside it. Errors
 * outside std::exception get a fixed French text.
 */
#include "ErrorSink.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Tarnivex::Core {
namespace {

void DescribeInto(QString& text, std::exception_ptr error, int depth);

void DescribeInto(QString& text, const std::exception& e, int depth)
{
    if (depth > 0)
        text += QStringLiteral("\n ---> ");
    // typeid on a polymorphic reference gives the thrown class, not std::exception.
    text += TypeName(typeid(e)) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    try {
        std::rethrow_if_nested(e);
    } catch (...) {
        // Depth 0 is the outermost error, so at most 17 are written; whatever is nested deeper is
        // dropped.
        if (depth < 16)
            DescribeInto(text, std::current_exception(), depth + 1);
    }
}

void DescribeInto(QString& text, std::exception_ptr error, int depth)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        DescribeInto(text, e, depth);
    } catch (...) {
        if (depth > 0)
            text += QStringLiteral("\n ---> ");
        text += QStringLiteral("(erreur inconnue)");
    }
}

} // namespace

QString TypeName(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free; on failure the raw name is
    // returned instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(type.name());
}

QString TypeName(const std::exception& error)
{
    return TypeName(typeid(error));
}

QString MessageOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString MessageOf(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("erreur inconnue");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return MessageOf(e);
    } catch (...) {
        return QStringLiteral("erreur inconnue");
    }
}

QString DescribeError(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("(erreur inconnue)");
    QString text;
    DescribeInto(text, error, 0);
    return text;
}

QString DescribeError(const std::exception& error)
{
    QString text;
    DescribeInto(text, error, 0);
    return text;
}

} // namespace Tarnivex::Core
