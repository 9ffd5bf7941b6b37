/*
 * Answers messages, file dialogs and dialog windows from queues, and records each request before
 * answering it, so the record also holds those that got only a fallback. Answers are used up in
 * the order they were queued; an empty queue leads to a default answer, an empty path or a
 * standing handler.
 */
#include "shell/Dialogs.h"

#include <cstdio>

Dialogs::Answer ScriptedDialogs::message(Icon icon, Buttons buttons, const QString& caption, const QString& text)
{
    shown.append({icon, buttons, caption, text});
    if (!answers.isEmpty())
        return answers.dequeue();
    // The enum value is the index, so m_defaults must keep the order of Buttons: YesNo is 2 and
    // gives No until setDefaultAnswer changes it.
    return m_defaults[int(buttons)];
}

QString ScriptedDialogs::openFileName(const QString& title, const QString& filter, const QString& folder)
{
    filesAsked.append({false, title, filter, folder});
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedDialogs::saveFileName(const QString& title, const QString& filter, const QString& folder)
{
    filesAsked.append({true, title, filter, folder});
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

bool ScriptedDialogs::exec(ModalDialog& dialog)
{
    const QString name = dialog.dialogName();
    dialogsShown.append(name);
    const auto queued = m_queued.find(name);
    if (queued != m_queued.end() && !queued->isEmpty()) {
        // The answer leaves the queue before it runs, so a later canAskAgain counts only those
        // still waiting.
        const auto answer = queued->dequeue();
        return answer(dialog);
    }
    const auto it = m_handlers.constFind(name);
    return it != m_handlers.constEnd() && (*it)(dialog);
}

bool ScriptedDialogs::canAskAgain(const ModalDialog& dialog) const
{
    const auto queued = m_queued.constFind(dialog.dialogName());
    return queued != m_queued.constEnd() && !queued->isEmpty();
}

void ScriptedDialogs::queueDialogAnswer(const QString& name, std::function<bool(ModalDialog&)> answer)
{
    m_queued[name].enqueue(std::move(answer));
}

void ScriptedDialogs::setDialogHandler(const QString& name, std::function<bool(ModalDialog&)> handler)
{
    m_handlers.insert(name, std::move(handler));
}

void ScriptedDialogs::clear()
{
    shown.clear();
    answers.clear();
    fileNames.clear();
    filesAsked.clear();
    dialogsShown.clear();
    // The standing handlers and the default answers are kept.
    m_queued.clear();
}

QStringList ScriptedDialogs::texts() const
{
    QStringList result;
    for (const Shown& s : shown)
        result.append(s.text);
    return result;
}

Dialogs::Answer HeadlessDialogs::message(Icon icon, Buttons buttons, const QString& caption, const QString& text)
{
    QString line = caption + QStringLiteral(": ") + text;
    // The pair goes first, so that "a\r\nb" becomes "a b" with one space, not two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return ScriptedDialogs::message(icon, buttons, caption, text);
}
