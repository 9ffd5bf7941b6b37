#include "FuzzSupport.h"

#include "app/Program.h"
#include "shell/SystemLanguage.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Made once and never destroyed: the fuzzer ends the process with exit(), when the program's own
// records may already be gone, and they must not be touched then.
QCoreApplication* s_app = nullptr;
TestProgram* s_program = nullptr;
// The program's scratch folder, removed at the exit without the toolkit (its statics may be gone).
const std::string* s_scratch = nullptr;

void removeScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(*s_scratch, ignored);
}

void removeScratchAtExit()
{
    if (s_scratch || !s_program)
        return;
    s_scratch = new std::string(s_program->dir().toStdString());
    std::atexit(removeScratch);
}

} // namespace

namespace Fuzz {

void start(int* argc, char*** argv)
{
    s_app = new QCoreApplication(*argc, *argv);
    s_program = new TestProgram;
    removeScratchAtExit();
}

void startApplication(int* argc, char*** argv, TestProgram* program)
{
    if (!s_app)
        s_app = new QCoreApplication(*argc, *argv);
    s_program = program;
    removeScratchAtExit();
}

TestProgram& program()
{
    return *s_program;
}

void setJapanese(bool japanese)
{
    s_program->run().language().setName(japanese ? QStringLiteral("Japanese") : QStringLiteral("English"));
}

void writeFile(const QString& name, QByteArrayView bytes)
{
    QFile file(s_program->path(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        finding("cannot write the fuzz input file");
    file.write(bytes.data(), bytes.size());
}

void finding(const char* what)
{
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

} // namespace Fuzz
