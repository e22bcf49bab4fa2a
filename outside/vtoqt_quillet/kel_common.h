// Shared widget library: the program identity and paths that each main
// fills, the program ids, the event log, and the application services of
// KELCommon and TrevoltRebranding.
#pragma once

#include <QByteArray>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

class EventWindow;
class ExternalPrograms;
class QAction;
class QMainWindow;
class QMenuBar;
class QScrollArea;
class QWidget;

// Program ids of the product family.
enum EProgram : int {
    PROGRAM_NONE = 0,
    PROGRAM_SETTINGS_MANAGER = 0x21,
    PROGRAM_QUILLET = 0x22,
    PROGRAM_TAVRIX_GUI = 0x26,
};

// Written by each main (native separators).
extern QString pathApp;             // folder of the executable
extern QString settingsPath;        // per-user settings folder, with a trailing separator
extern QString settingsGlobalFile;  // the program's settings file
extern QString eventLogFile;        // the event log; empty: no log
extern ExternalPrograms* extProgs;  // launcher registry; deleted by cleanupExternalsAtExit

// Set by KELCommon::programIdentification.
extern QString PROGRAM_NAME;  // display name (the executable name)
extern QString VERSIONSTRING;
extern QString TAGSTRING;     // build label
extern QString RELEASE_DESC;  // title, or the about text of a later identification

// Read and written by the programs' settings and the preferences dialog.
extern bool confirmOnQuit;  // ask before the main window closes; true at start
// The event viewer, created and deleted by the main window; null otherwise.
extern EventWindow* globalEventWindow;

// Event-log severities.
enum : int { EVENT_INFO = 0, EVENT_WARNING = 1, EVENT_ERROR = 2 };

class KELCommon : public QObject {
    Q_OBJECT

public:
    // The Help menu's helper of a main window (the parent of its dialogs).
    explicit KELCommon(QWidget* parent);

    // PROGRAM_NAME := the program's display name, VERSIONSTRING := version,
    // TAGSTRING := buildLabel, RELEASE_DESC := title; names the application
    // after the program and registers the library's pictures.
    static void programIdentification(EProgram program, const QString& version, const QString& buildLabel,
                                      const QString& title);
    // The program's main window, kept until unregistered (with any pointer).
    static void registerApplication(QWidget* window);
    static void unregisterApplication(QWidget* window);
    // Deletes extProgs.
    static void cleanupExternalsAtExit();

    // Appends one line to eventLogFile: the UTC time ("yyyy-MM-ddTHH:mm:ss.zzzZ"),
    // a tab, the severity word ("Info", "Warning", "Error", or the number for
    // any other severity), a tab and the text, whose backslashes, line feeds,
    // carriage returns and tabs are written as \\ \n \r \t. Before a line
    // would take the file past 512,000 bytes the file is rotated (file.1,
    // file.2; three files in all). Nothing happens while eventLogFile is
    // empty or cannot be written. Safe from any thread. The flag is accepted
    // for the callers.
    static void addEvent(int severity, const QString& text, bool popUp);

    // True when a file can be created in the folder (tried, not guessed from
    // permission bits, so it also holds for root).
    static bool checkDirWritable(const QString& folder);

    // The window steps (window_steps.cpp): where a window opens, its refit
    // once its window manager has framed it, its growth with the rows of its
    // form, and the wheel over that form.

    // A rectangle of the given size (cut to the screen) centred on the
    // primary screen's available area.
    static QRect getInitGeometry(const QSize& size);

    // Where a window goes so that its frame lies inside area (a screen's
    // available area), given its client rectangle, the margins its frame adds
    // around that rectangle and its minimum client size. The window is moved
    // first; where moving is not enough it is shrunk toward the minimum; a
    // minimum that does not fit keeps the minimum, with the frame's top-left
    // corner inside area. A client size below the minimum grows to it. Each
    // axis is fitted on its own. Returns the client rectangle (geometry as
    // given when area is empty).
    static QRect fitWindowIntoArea(const QRect& geometry, const QMargins& frameMargins,
                                   const QSize& minimumSize, const QRect& area);
    // The geometry step that begins a main window's readSettings: the stored
    // geometry (restoreGeometry) when there is one that reads, otherwise
    // getInitGeometry of initialSize bounded below by the size the window's
    // contents ask for: its minimum size, and for a window whose scroll area
    // grows it (growWindowWithContents) the size at which that area's
    // contents fit without scrolling, shown or not (a window not shown yet
    // is laid out as its show will lay it out).
    static void restoreWindowGeometry(QWidget* window, const QByteArray& storedGeometry,
                                      const QSize& initialSize);
    // The step a dialog takes when it shows (its showEvent, after the
    // toolkit has placed it): fitWindowIntoArea on the available area of the
    // screen the window is on, with the margins of its frame as the window
    // system reports them. On X11 a window not yet exposed first asks its
    // manager for the frame it will give it (_NET_REQUEST_FRAME_EXTENTS, EWMH
    // 1.5; its native window is made, not mapped, where it has none) and
    // waits up to 300 ms for the answer, so that it shows where it stays: once
    // before its first show, whichever of these steps place it, and not
    // under a manager that framed an earlier window of the program's run
    // before it answered that window's request (one that never answers). A
    // window not yet exposed is fitted once more,
    // with the same rectangle, when the window manager has framed it (until
    // then it reports no margins): once, at the first move, resize or expose
    // from the window system that finds other margins, or, when the window
    // is exposed before its manager reports a frame, as soon as it does
    // (looked for until ten seconds after the window's show). The window
    // ends at that rectangle
    // whatever place or size the manager's first events carry, and a window
    // the user moves afterwards stays there. A maximised or full-screen
    // window keeps its state.
    static void fitWindowIntoItsScreen(QWidget* window);
    // Brings the layouts of widget and of the widgets inside it up to date,
    // innermost first, so that a window's minimum size is that of its
    // contents as they are now, before the event loop has handled the layout
    // requests of widgets just shown or hidden.
    static void activateLayouts(QWidget* widget);
    // The geometry step that ends a main window's readSettings, once every
    // stored state is restored, and that the event viewer takes when it
    // shows: restoreWindowGeometry again, then fitWindowIntoItsScreen; on a
    // first start (no stored geometry that reads) the window's frame is
    // centred on the available area instead, also once the window manager
    // has framed it. The window's minimum is first brought up to its
    // contents as they are now. A main window reads its settings before it
    // first shows: placed and sized with the frame its manager will give it,
    // it shows where it settles. A maximised or full-screen window keeps its
    // state. The contents
    // of the window's growing scroll areas as they are now count as seen:
    // only contents that grow later grow the window again, so a stored
    // geometry stays as stored.
    static void applyWindowGeometry(QWidget* window, const QByteArray& storedGeometry,
                                    const QSize& initialSize);
    // The step the event viewer takes on its first show without a stored
    // geometry: the window's frame centred on that of over (the main
    // window; on the available area when over is null), then moved in as
    // far as the available area needs, also once the window manager has
    // framed it (as fitWindowIntoItsScreen).
    static void placeWindowOver(QWidget* window, const QWidget* over);
    // Lets area (a scroll area inside window whose contents it resizes, set
    // before this call) grow window as rows appear in those contents: when
    // their minimum size grows past the one last seen, the window takes, on
    // the sides they grew, the size at which they fit its viewport, up to
    // the available area of its screen; what does not fit scrolls. The
    // window grows in place, wherever its manager put it or the user moved
    // it (on X11 it asks for the size alone), and then moves only as far as
    // its frame must to stay inside that area; a growth before the window
    // manager framed the window is fitted again by its frame with the
    // placement (fitWindowIntoItsScreen). The window never shrinks with its
    // contents, and a hidden or maximised window stays as it is. Works
    // through an event filter on the contents, which lives as long as area.
    static void growWindowWithContents(QWidget* window, QScrollArea* area);
    // Lets the wheel scroll area (a scroll area around a form) wherever the
    // pointer is on it: every combo box and spin box of its contents, also
    // one added later, takes the wheel only while it has the focus and the
    // user chose it: the focus came to it from a click, Tab, Backtab or a
    // mnemonic, or the user clicked it while it had the focus. Focus from
    // the window's activation or set by the program does not choose a
    // field; focus back from a popup keeps what the field was. The wheel
    // itself gives no focus (StrongFocus). Elsewhere the wheel passes on to
    // the area, which scrolls. Lists and text boxes of the contents keep
    // scrolling themselves first. Call once, when the contents are set;
    // works through an event filter that lives as long as area.
    static void scrollFormWithWheel(QScrollArea* area);

    // Lets every shortcut of window's menus work while a field of the window
    // has the keyboard focus: a key sequence that an enabled action of its
    // menus has is left to that action, also where the field binds the key
    // (on X11 a line edit takes Ctrl+E for the end of the line), unless it
    // is one of a text field's standard editing keys: the keys of copy, cut,
    // paste, undo, redo and select all (QKeySequence's standard keys), and
    // the arrow, Home, End, Delete, Backspace and Return keys with any
    // modifiers. The fields keep their other keys. Works through an
    // application event filter that lives as long as window.
    static void letMenuShortcutsOverrideFields(QMainWindow* window);

    // Applies the tool suite's shared settings that flags names (bit n - 1
    // for shared setting n; 0x0FFFFFFF for all) from trevoltSharedSettingsFile().
    // Shared setting 1 is the colour scheme: its style sheet becomes the
    // application's.
    static void readTrevoltGlobalSetting(int flags);

    // True when no two entries of the menu bar, and no two entries of any of
    // its menus (sub-menus included), share a mnemonic letter (the letter
    // after a single '&', compared without case). Each clash is logged as a
    // Qt warning that starts with context.
    static bool checkMenuMnemonics(const QMenuBar* menuBar, const QString& context);

    // A new action "<company> on the &Web" (owned by parent) that shows the
    // company's web address in a message box; no browser is started.
    QAction* getCompanyWebsiteAction(QWidget* parent);

public slots:
    // Modal about box: program name, version, build label and RELEASE_DESC.
    void showAbout();

private:
    QWidget* window_;
};

class TrevoltRebranding {
public:
    static QString getShortCompanyName();
    // HTTP address of the product family's update feed.
    static QString getUpdatesAtomUrl();
    // Address of the company's web site.
    static QString getCompanyWebsite();
};
