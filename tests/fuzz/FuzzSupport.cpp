#include "FuzzSupport.h"

#include "shell/SystemLanguage.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QCoreApplication> s_app;
std::unique_ptr<TestProgram> s_ownProgram;
TestProgram* s_program = nullptr;

} // namespace

namespace Fuzz {

void start(int* argc, char*** argv)
{
    s_app = std::make_unique<QCoreApplication>(*argc, *argv);
    s_ownProgram = std::make_unique<TestProgram>();
    s_program = s_ownProgram.get();
}

void startApplication(int* argc, char*** argv, TestProgram* program)
{
    if (!s_app)
        s_app = std::make_unique<QCoreApplication>(*argc, *argv);
    s_program = program;
}

TestProgram& program()
{
    return *s_program;
}

void setJapanese(bool japanese)
{
    setSystemLanguageName(japanese ? QStringLiteral("Japanese") : QStringLiteral("English"));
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
