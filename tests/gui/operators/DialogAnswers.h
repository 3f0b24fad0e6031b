#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

namespace kestrel::gui::test {

/// Answers the modal dialogs a call under test opens, in order: each answer gets the dialog once
/// it is shown (inside the dialog's own event loop) and types, clicks or closes it. A dialog for
/// which no answer is left is rejected and counted as unexpected, so a test never hangs on one.
class DialogAnswers
{
public:
    using Answer = std::function<void(QDialog *)>;

    DialogAnswers()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        m_timer.start();
    }

    DialogAnswers &then(Answer answer)
    {
        m_answers.push_back(std::move(answer));
        return *this;
    }

    int shown() const { return m_shown; }
    int unexpected() const { return m_unexpected; }
    bool allUsed() const { return m_answers.empty(); }

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog == m_current)
            return;
        m_current = dialog;
        ++m_shown;
        if (m_answers.empty()) {
            ++m_unexpected;
            dialog->reject();
            return;
        }
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        answer(dialog);
    }

    QTimer m_timer;
    std::deque<Answer> m_answers;
    QPointer<QDialog> m_current;
    int m_shown = 0;
    int m_unexpected = 0;
};

} // namespace kestrel::gui::test
