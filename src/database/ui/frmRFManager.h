#pragma once

#include <QString>
#include <QWidget>

#include <array>

class ManagerTableModel;
class ManagerWindowState;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class RFManager;

// The manager window: the Database tab (table list, grid, record navigator) and the RF Reading tab
// (the received readings), drawn from the manager's data and its window state, acting through them.
class frmRFManager : public QWidget
{
    Q_OBJECT
public:
    explicit frmRFManager(ManagerWindowState& state, QWidget* parent = nullptr);
    ~frmRFManager() override;

    ManagerTableModel* gridModel() const { return m_model; }
    // Twips a pixel of this screen: 15 at 96 dots an inch.
    double twipsPerPixel() const;

protected:
    // Form_Resize: the controls laid out in twips, mapped to pixels.
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showTable();
    void showPosition();
    // Brings the grid's current row to the record set's position.
    void followPosition();
    void showEcho();
    void layoutControls();
    void applyColumnWidths();
    void move(int how);

    RFManager& m_manager;
    ManagerWindowState& m_state;
    ManagerTableModel* m_model = nullptr;
    QTabWidget* m_sst = nullptr;
    QListWidget* m_list = nullptr;
    QTableView* m_grid = nullptr;
    QWidget* m_adoc = nullptr;
    QLabel* m_adocCaption = nullptr;
    std::array<QToolButton*, 4> m_moves{};
    std::array<QLabel*, 2> m_databaseTitle{};
    std::array<QLabel*, 2> m_readingTitle{};
    QLabel* m_receive = nullptr;
    QLabel* m_record = nullptr;
    QPlainTextEdit* m_txt = nullptr;
    QString m_shownEcho;
    QString m_appliedFocus;
    QString m_layoutShape;
    // Moves made in this window are shown at once; those of terminal requests, which may come
    // thousands a second, at most once a FollowDelayMs, so the grid does not read and draw rows
    // for every request.
    bool m_userMove = false;
    QTimer* m_follow = nullptr;
    static constexpr int FollowDelayMs = 100;
    // Set while the window writes the model's state into the widgets, so the widgets' own signals
    // are not taken for the user's.
    bool m_updating = false;
    bool m_laying = false;
    // The columns of the shown table are still to be fitted to the rows in view.
    bool m_fitPending = false;
};
