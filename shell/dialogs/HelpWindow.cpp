/*
 * Shows the help pages in a main window with a page browser. When a compiled help collection is
 * found in the help folder, it adds Contents, Index and Search tabs over that collection. The
 * constructor copies the collection into a private temporary folder and opens a QHelpEngine on the
 * copy; HelpBrowser then loads qthelp: URLs from that engine. Without an engine the tabs are
 * hidden and pages are local files under the folder. ShowPage, the tabs and links inside the help
 * all end in Open, which sets the browser's source and selects the matching contents entry.
 */
#include "shell/dialogs/HelpWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpContentItem>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/TempRegistry.h"

namespace rovane {

// The collection's namespace; PageRoot puts it in every page URL.
const char* const kHelpNamespace = "com.orvanta.kelvaro";
// Temporary copies carry this prefix; RemoveOrphanedHelpCopies finds leftover copies by it.
const char* const kHelpCopyPrefix = "rovane-help-";

namespace {

constexpr const char* kCollectionName = "rovane.qhc";
constexpr const char* kDocumentationName = "rovane.qch";

QString PageRoot() { return QString("qthelp://%1/doc/").arg(kHelpNamespace); }

}  // namespace

void RemoveOrphanedHelpCopies() { RemoveOrphanedTemporaries(QDir::tempPath().toStdString(), kHelpCopyPrefix); }

// Pages and stylesheets are returned as UTF-8 text and other resources such as images as raw
// bytes. Other schemes, or any URL while no engine is set, go to QTextBrowser's own loading
// through its search paths.
QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
  if (m_engine && name.scheme() == "qthelp") {
    const QByteArray data = m_engine->fileData(name);
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
      return QString::fromUtf8(data);
    return data;
  }
  return QTextBrowser::loadResource(type, name);
}

HelpWindow::HelpWindow(const QString& folder, QWidget* parent) : QMainWindow(parent), m_folder(folder) {
  setWindowTitle("Orvanta Kelvaro Help");
  setObjectName("HelpWindow");

  m_browser = new HelpBrowser(this);
  m_browser->setObjectName("HelpPage");
  // Links are followed here: pages of the help in this window, anything else
  // (a web address, the contact page) by the desktop.
  m_browser->setOpenLinks(false);
  connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::OnAnchor);

  // The collection is opened from a private copy: the search index is
  // written beside the collection file, and the installed folder may be
  // read-only or shared by several running programs.
  const QDir dir(folder);
  // Both files must be present; if either is missing, the window serves the bare folder.
  if (QFileInfo(dir.filePath(kCollectionName)).isFile() && QFileInfo(dir.filePath(kDocumentationName)).isFile()) {
    // The copy is a registered temporary: it goes with the window, and with
    // the process however it ends (a termination signal included); copies
    // left by processes killed outright go now.
    const std::string tempFolder = QDir::tempPath().toStdString();
    RemoveOrphanedHelpCopies();
    m_collectionCopy = std::make_unique<PrivateFolder>(tempFolder, kHelpCopyPrefix);
    const QString copy = QString::fromStdString(m_collectionCopy->Path());
    const QString collection = copy + "/" + kCollectionName;
    // The engine is made only when the private folder exists and both copies succeed.
    if (m_collectionCopy->Ok() && QFile::copy(dir.filePath(kCollectionName), collection) &&
        QFile::copy(dir.filePath(kDocumentationName), copy + "/" + kDocumentationName)) {
      // Owner write permission lets the engine write into the copied collection even when the
      // installed file was read-only.
      QFile::setPermissions(collection, QFile::ReadOwner | QFile::WriteOwner);
      m_engine = new QHelpEngine(collection, this);
      m_engine->setUsesFilterEngine(true);
      // A collection that fails setup or registers no documentation is dropped, and the window
      // falls back to the folder's files.
      if (!m_engine->setupData() || m_engine->registeredDocumentations().isEmpty()) {
        delete m_engine;
        m_engine = nullptr;
      }
    }
  }
  m_browser->SetEngine(m_engine);
  // Search paths make relative page names resolve under the folder.
  if (!m_engine) m_browser->setSearchPaths({folder});

  QToolBar* bar = addToolBar("Navigation");
  bar->setObjectName("HelpNavigation");
  bar->setMovable(false);
  QAction* back = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), "&Back");
  back->setShortcut(QKeySequence::Back);
  back->setObjectName("HelpBack");
  QAction* forward = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), "&Forward");
  forward->setShortcut(QKeySequence::Forward);
  forward->setObjectName("HelpForward");
  QAction* home = bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), "&Home");
  home->setShortcut(QKeySequence("Alt+Home"));
  home->setObjectName("HelpHome");
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Both start disabled, and the browser's history signals enable them as pages are visited.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
  connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
  // Home goes through ShowPage, so with no index.html it does nothing.
  connect(home, &QAction::triggered, this, [this] { ShowPage("index.html"); });
  connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
  connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = m_browser->documentTitle();
    // A page titled "Tips" puts "Tips - " before the base title; an untitled page shows only the
    // base title.
    setWindowTitle(title.isEmpty() ? QString("Orvanta Kelvaro Help") : title + " - Orvanta Kelvaro Help");
    SyncContents();
  });

  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName("HelpNavigator");
  if (m_engine) {
    QHelpContentWidget* contents = m_engine->contentWidget();
    contents->setObjectName("HelpContents");
    m_tabs->addTab(contents, "&Contents");
    connect(contents, &QHelpContentWidget::linkActivated, this, &HelpWindow::Open);
    // A single click on a topic opens it, as a link in a page does.
    connect(contents, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
      if (QHelpContentItem* item = m_engine->contentModel()->contentItemAt(index)) Open(item->url());
    });
    // The contents are made in the background; once there, they show where
    // the page shown stands.
    connect(m_engine->contentModel(), &QHelpContentModel::contentsCreated, this, [this, contents] {
      // Only the top level is expanded. The sync is repeated here because a lookup made before the
      // contents existed found nothing.
      contents->expandToDepth(0);
      SyncContents();
    });

    auto* index = new QWidget(this);
    auto* indexLayout = new QVBoxLayout(index);
    indexLayout->setContentsMargins(0, 0, 0, 0);
    m_indexFilter = new QLineEdit(index);
    m_indexFilter->setObjectName("HelpIndexFilter");
    m_indexFilter->setPlaceholderText("Type a word to look for");
    m_indexFilter->setClearButtonEnabled(true);
    QHelpIndexWidget* list = m_engine->indexWidget();
    list->setObjectName("HelpIndex");
    indexLayout->addWidget(m_indexFilter);
    indexLayout->addWidget(list, 1);
    // The index list narrows as the word is typed, and Enter opens its current item.
    connect(m_indexFilter, &QLineEdit::textChanged, list, [list](const QString& text) { list->filterIndices(text); });
    connect(m_indexFilter, &QLineEdit::returnPressed, list, &QHelpIndexWidget::activateCurrentItem);
    connect(list, &QHelpIndexWidget::documentActivated, this,
            [this](const QHelpLink& link, const QString&) { Open(link.url); });
    connect(list, &QHelpIndexWidget::documentsActivated, this,
            [this](const QList<QHelpLink>& links, const QString&) {
              // When a keyword has several documents, the first one opens.
              if (!links.isEmpty()) Open(links.first().url);
            });
    m_tabs->addTab(index, "&Index");

    auto* search = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(search);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    QHelpSearchEngine* engine = m_engine->searchEngine();
    QHelpSearchQueryWidget* query = engine->queryWidget();
    query->setObjectName("HelpSearchQuery");
    query->setCompactMode(true);
    QHelpSearchResultWidget* results = engine->resultWidget();
    results->setObjectName("HelpSearchResults");
    searchLayout->addWidget(query);
    searchLayout->addWidget(results, 1);
    connect(query, &QHelpSearchQueryWidget::search, this, &HelpWindow::Search);
    connect(results, &QHelpSearchResultWidget::requestShowLink, this, &HelpWindow::Open);
    m_tabs->addTab(search, "&Search");
    // A tab chosen takes the keyboard to its field; the full-text index is
    // made the first time the Search tab is shown.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this, index, search, query](int) {
      if (m_tabs->currentWidget() == index) m_indexFilter->setFocus();
      if (m_tabs->currentWidget() != search) return;
      if (QLineEdit* field = query->findChild<QLineEdit*>()) field->setFocus();
      // m_indexed is shared with Search, so indexing starts only once, whichever comes first.
      if (!m_indexed) {
        m_indexed = true;
        m_engine->searchEngine()->reindexDocumentation();
      }
    });
  }

  // Esc puts the help away, as it does a dialog.
  auto* close = new QAction(this);
  close->setShortcut(Qt::Key_Escape);
  connect(close, &QAction::triggered, this, &QWidget::close);
  addAction(close);

  auto* splitter = new QSplitter(this);
  splitter->addWidget(m_tabs);
  splitter->addWidget(m_browser);
  splitter->setStretchFactor(1, 1);
  // Without an engine the tabs stay hidden and the splitter shows only the page.
  m_tabs->setVisible(m_engine != nullptr);
  setCentralWidget(splitter);
  const int em = fontMetrics().averageCharWidth();
  // With 7-pixel characters the panes are 196 and 560 pixels wide, and the window is 784 pixels
  // wide and 40 lines tall.
  splitter->setSizes({28 * em, 80 * em});
  resize(112 * em, 40 * fontMetrics().height());
}

HelpWindow::~HelpWindow() {
  // The views of the collection go first, then the collection (which ends a
  // search indexing still running), then its private copy on disk.
  delete takeCentralWidget();
  // The engine is a child of this window, but deleting it here ends it before m_collectionCopy is
  // destroyed. Left to the base class, it would outlive its copy on disk.
  delete m_engine;
  m_engine = nullptr;
}

QUrl HelpWindow::UrlOf(const QString& fileName) const {
  // With an engine the name is appended whole, fragment included.
  if (m_engine) return QUrl(PageRoot() + fileName);
  QString path = fileName, fragment;
  // For example, "tips.html#tools" opens the file tips.html at fragment "tools".
  if (const int hash = fileName.indexOf('#'); hash >= 0) {
    path = fileName.left(hash);
    fragment = fileName.mid(hash + 1);
  }
  QUrl url = QUrl::fromLocalFile(QDir(m_folder).absoluteFilePath(path));
  if (!fragment.isEmpty()) url.setFragment(fragment);
  return url;
}

bool HelpWindow::ShowPage(const QString& fileName) {
  const QUrl url = UrlOf(fileName);
  if (m_engine) {
    QUrl page = url;
    page.setFragment({});
    // The collection is checked for the page without its fragment; a missing page returns false,
    // so the caller can show its own text.
    if (m_engine->fileData(page).isEmpty()) return false;
  } else if (!QFileInfo(url.toLocalFile()).isFile()) {
    return false;
  }
  Open(url);
  return true;
}

void HelpWindow::ShowText(const QString& html) { m_browser->setHtml(html); }

QString HelpWindow::CurrentPage() const {
  const QUrl source = m_browser->source();
  // When no source has been set, the result is empty.
  if (source.isEmpty()) return {};
  if (source.scheme() == "qthelp") {
    const QString root = PageRoot();
    const QString text = source.toString(QUrl::RemoveFragment);
    return text.startsWith(root) ? text.mid(root.size()) : QString();
  }
  // For local files only the file name is kept.
  return QFileInfo(source.toLocalFile()).fileName();
}

void HelpWindow::Open(const QUrl& url) {
  m_browser->setSource(url);
  SyncContents();
}

void HelpWindow::SyncContents() {
  if (!m_engine) return;
  QUrl page = m_browser->source();
  page.setFragment({});
  // The contents are looked up by URL without a fragment. The lookup finds nothing until the
  // contents are built, which is why contentsCreated syncs again.
  const QModelIndex item = m_engine->contentWidget()->indexOf(page);
  if (item.isValid()) m_engine->contentWidget()->setCurrentIndex(item);
}

void HelpWindow::OnAnchor(const QUrl& link) {
  // The link is resolved against the current page so that relative links work.
  const QUrl url = m_browser->source().resolved(link);
  // A link stays in this window when it is a qthelp: URL or an .html file directly in the help
  // folder. Anything else, such as a web address, goes to the desktop.
  if (url.scheme() == "qthelp" || (url.isLocalFile() && url.toLocalFile().endsWith(".html") &&
                                   QFileInfo(url.toLocalFile()).absolutePath() == QDir(m_folder).absolutePath())) {
    Open(url);
    return;
  }
  QDesktopServices::openUrl(url);
}

void HelpWindow::Search() {
  // The Search tab and its signal exist only with an engine, so m_engine is set here.
  QHelpSearchEngine* engine = m_engine->searchEngine();
  const QString input = engine->queryWidget()->searchInput();
  if (!m_indexed) {
    m_indexed = true;
    // Search once the index is made.
    connect(engine, &QHelpSearchEngine::indexingFinished, this, [engine, input] { engine->search(input); },
            Qt::SingleShotConnection);
    engine->reindexDocumentation();
    return;
  }
  engine->search(input);
}

}  // namespace rovane
