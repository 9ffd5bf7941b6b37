#pragma once

#include <QList>
#include <QMap>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// A dialog window whose contents live in the logic library: the window edits the model, the
// headless server and the tests fill it in from options or a script.
class ModalDialog
{
public:
    virtual ~ModalDialog() = default;
    // The window's name, as in frmRFReading.
    virtual QString dialogName() const = 0;
};

// The one seam for everything the system shows or asks: message boxes, questions, file dialogs
// and its own dialog windows. The windows draw it, the headless server logs it and answers from
// its command line, the tests record it and answer from a script.
class Dialogs
{
public:
    enum class Icon { Information, Warning, Critical, Question };
    enum class Buttons { Ok, OkCancel, YesNo };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Dialogs() = default;

    virtual Answer message(Icon icon, Buttons buttons, const QString& caption, const QString& text) = 0;

    // A file to open (it must exist) or to save to (the dialog asks before overwriting); the full
    // path, or empty when cancelled. The dialog opens in folder.
    virtual QString openFileName(const QString& title, const QString& filter, const QString& folder) = 0;
    virtual QString saveFileName(const QString& title, const QString& filter, const QString& folder) = 0;

    // Shows one of the system's dialog windows modally; true when it was closed with OK.
    virtual bool exec(ModalDialog& dialog) = 0;
    // Whether a window closed without OK can be shown again for another answer: a command that
    // must have one shows it again while this holds. A person at the desktop can always answer; a
    // seam that cannot tell says no, so that such a command ends rather than asks for ever.
    virtual bool canAskAgain(const ModalDialog& dialog) const
    {
        Q_UNUSED(dialog);
        return false;
    }

    void warning(const QString& caption, const QString& text) { message(Icon::Warning, Buttons::Ok, caption, text); }
    void critical(const QString& caption, const QString& text) { message(Icon::Critical, Buttons::Ok, caption, text); }
    bool askYesNo(const QString& caption, const QString& text, Icon icon = Icon::Question)
    {
        return message(icon, Buttons::YesNo, caption, text) == Answer::Yes;
    }
    bool askOkCancel(const QString& caption, const QString& text, Icon icon = Icon::Warning)
    {
        return message(icon, Buttons::OkCancel, caption, text) == Answer::Ok;
    }
};

// Records what was shown and answers from a script: queued answers first, then the defaults
// (OK, Cancel for OK/Cancel, No for Yes/No). File dialogs take queued paths (empty: cancelled).
// A dialog window takes its queued answers in turn, then its standing handler; it can be asked
// again only while queued answers are left, so a window the script closes ends the asking.
class ScriptedDialogs : public Dialogs
{
public:
    struct Shown
    {
        Icon icon;
        Buttons buttons;
        QString caption;
        QString text;
    };
    struct FileAsked
    {
        bool save;
        QString title;
        QString filter;
        QString folder;
    };

    Answer message(Icon icon, Buttons buttons, const QString& caption, const QString& text) override;
    QString openFileName(const QString& title, const QString& filter, const QString& folder) override;
    QString saveFileName(const QString& title, const QString& filter, const QString& folder) override;
    bool exec(ModalDialog& dialog) override;
    bool canAskAgain(const ModalDialog& dialog) const override;

    // Handlers for dialog windows by name; a dialog without one is cancelled.
    void setDialogHandler(const QString& name, std::function<bool(ModalDialog&)> handler);
    // One answer for the next showing of a window, before its standing handler.
    void queueDialogAnswer(const QString& name, std::function<bool(ModalDialog&)> answer);
    void setDefaultAnswer(Buttons buttons, Answer answer) { m_defaults[int(buttons)] = answer; }
    void clear();

    QList<Shown> shown;
    QQueue<Answer> answers;
    QQueue<QString> fileNames;
    QList<FileAsked> filesAsked;
    QStringList dialogsShown;

    // The texts of every message shown, for short assertions.
    QStringList texts() const;

private:
    QMap<QString, std::function<bool(ModalDialog&)>> m_handlers;
    QMap<QString, QQueue<std::function<bool(ModalDialog&)>>> m_queued;
    Answer m_defaults[3] = {Answer::Ok, Answer::Cancel, Answer::No};
};

// The headless server's seam: answers like ScriptedDialogs and writes every message to standard
// error as one line, caption and message.
class HeadlessDialogs : public ScriptedDialogs
{
public:
    Answer message(Icon icon, Buttons buttons, const QString& caption, const QString& text) override;
};
