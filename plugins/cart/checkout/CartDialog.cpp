// Construction and start-up of the checkout wizard.

#include "CartDialog.h"

#include "HttpRequestWorker.h"

#include "ui_CartDialog.h"

#include "AccountForms.h"
#include "App.h"
#include "CartScrollArea.h"
#include "Crypto.h"
#include "CustomerForm.h"
#include "EmailValidator.h"
#include "JsonSerializer.h"
#include "KalvoraConfig.h"
#include "OrderApi.h"
#include "PreisInterface.h"
#include "StrapiCache.h"
#include "TransferMarker.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QRegularExpression>
#include <QTimer>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStandardPaths>

namespace {

// The waiting animation plays only while it is on screen. A movie runs its
// frame timer whether anybody sees it or not: started when the cart opens,
// it would wake the program ten times a second on every page of the cart,
// the done page included. Shown and hidden also as its page comes and goes.
class PlaysWhileShown : public QObject
{
public:
    PlaysWhileShown(QLabel* label, QMovie* movie)
        : QObject(label)
        , movie(movie)
    {
        label->installEventFilter(this);
        if (!label->isVisible())
            movie->setPaused(true);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (movie->state() == QMovie::NotRunning)
                movie->start();
            else
                movie->setPaused(false);
        } else if (event->type() == QEvent::Hide) {
            movie->setPaused(true);
        }
        return false;
    }

private:
    QMovie* movie;
};

// Enters `name` below `dir`, creating it first when asked to; a folder that
// cannot be made or entered leaves `dir` where it was.
void enter(QDir& dir, const QString& name, bool create)
{
    if (create && !dir.exists(name))
        dir.mkdir(name);
    dir.cd(name);
}

// The writable application data folder, created with its parents.
QDir dataDir(bool create)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (create)
        QDir().mkpath(path);
    return QDir(path);
}

QPalette sumPalette(const QPalette& base)
{
    QPalette palette = base;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, QColor(200, 240, 200));
        palette.setColor(group, QPalette::WindowText, QColor(20, 70, 20));
    }
    return palette;
}

const char kSumNetto[] =
    "<font size=5><b>0 €</b></font><font size=2> exkl. MwSt.&nbsp; <br>zzgl. Versandkosten&nbsp; </font>";
const char kSumBrutto[] =
    "<font size=5><b>0 €</b></font><font size=2> inkl. MwSt.&nbsp; <br>zzgl. Versandkosten&nbsp; </font>";

} // namespace

CartDialog::CartDialog(QWidget* parent, TransferOwner* transferOwner)
    : QDialog(parent)
    , ui(new Ui::CartDialog)
    , owner(transferOwner)
    , crypto(new Crypto)
    , clock([] { return QDateTime::currentDateTime(); })
{
    for (int i = 0; i < 6; ++i) {
        stepIcon[i] = new QLabel(this);
        stepLabel[i] = new QLabel(this);
    }
    aid = GenerateAID();
    setAttribute(Qt::WA_DeleteOnClose);
}

CartDialog::~CartDialog()
{
    owner->detach(this);
    // The wait cursor of every request still under way goes with the cart
    // (the transfer owner answers for its own).
    for (HttpRequestWorker* worker : findChildren<HttpRequestWorker*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (worker->property("kvCartAction").isValid() && !worker->property("kvCartAnswered").toBool())
            QApplication::restoreOverrideCursor();
    }
    delete ui;
    delete serializer;
    delete crypto;
}

QString CartDialog::GenerateAID()
{
    // Only an id of digits is taken: it names files and travels to the
    // order server.
    const QString stored = TransferMarker::id();
    if (!stored.isEmpty())
        return stored;
    return App::GenerateAID();
}

void CartDialog::setLastAID(QString aid, QString warengruppe)
{
    lastAID = aid;
    lastWarengruppe = warengruppe;
}

void CartDialog::open()
{
    QDialog::open();
}

void CartDialog::setClock(Clock newClock)
{
    clock = std::move(newClock);
}

void CartDialog::initialize(QWidget* parent, PreisInterface* preisInterface, bool fortsetzen)
{
    // Order data and the order-API address.
    lastAction.clear();
    preis = preisInterface;
    orderMap.clear();
    orderMap.insert(QStringLiteral("data"), QVariantMap());
    orderMap.insert(QStringLiteral("Unique"), aid);
    mwst = 19.0;
    apiUrl = OrderApiEndpoint::configuredUrl();
    paymentTestmode = OrderApiEndpoint::paymentTestmodeConfigured();

    // Form, key material, money format, order-file reader.
    ui->setupUi(this);
    formBuilt = true;
    cartOrders.clear();
    ui->lbPasswortVergessen->setVisible(true);
    apiKey = QStringLiteral(KV_ORDERAPI_KEY);
    apiIv = QStringLiteral(KV_ORDERAPI_IV);
    tokenKey = QStringLiteral(KV_TOKEN_KEY);
    tokenIv = QStringLiteral(KV_TOKEN_IV);
    locale = QLocale(QLocale::German);
    delete serializer;
    serializer = new JsonSerializer;

    // Style of the cart list's fixed rows; net prices.
    QString css;
    QFile cssFile(QStringLiteral(":/qss/korbix.css"));
    if (cssFile.open(QIODevice::ReadOnly))
        css = QString::fromLatin1(cssFile.readAll());
    settings.beginGroup(QStringLiteral("Userdata"));
    netto = settings.value(QStringLiteral("netto"), false).toBool();
    settings.endGroup();

    // Folders under the application data folder.
    ordersDir = dataDir(true);
    enter(ordersDir, QStringLiteral("Orders"), true);
    productSettingsDir = dataDir(false);
    enter(productSettingsDir, QStringLiteral("Products"), false);
    enter(productSettingsDir, QStringLiteral("Settings"), false);
    htmlDir = dataDir(false);
    enter(htmlDir, QStringLiteral("html"), false);
    // The prepared pictures' and the order history's folders.
    dataDir(true).mkpath(QStringLiteral("tmp"));
    dataDir(true).mkpath(QStringLiteral("history"));

    // Pickup is offered only with its information text; decided once.
    const kvstrapi::SoftwareSettings content = StrapiCache::settings();
    if (content.abholungAktiv && !content.abholungHtml.isEmpty()) {
        // Its pictures are named by file name inside the content cache's media folder.
        ui->textBrowser->setSearchPaths({StrapiCache::mediaDir()});
        ui->textBrowser->setHtml(content.abholungHtml);
    } else {
        ui->textBrowser->hide();
        ui->rbAbholung->setChecked(false);
        ui->rbAbholung->setEnabled(false);
        ui->rbAbholung->setText(tr("Abholung – vorübergehend nicht verfügbar"));
    }

    // First page; delivery boxes appear only with shipping.
    ui->stackedWidget->setCurrentIndex(0);
    CustomerForm::of(ui).setUp();
    ui->edMail->setValidator(new EmailValidator(this));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Size, place and title.
    int width = 800;
    placeDialog(parent, &width);
    setWindowTitle(paymentTestmode ? QStringLiteral("Warenkorb   ***  ZAHLUNGS-TESTMODUS  ***")
                                   : QStringLiteral("Warenkorb"));

    // Customer page defaults.
    ui->scrollKundendaten->setAutoFillBackground(false);
    AccountForms::showLoginFrame(ui->frameLogin, true);
    ui->frameRegistrieren->setMaximumHeight(0);
    ui->rbRegistriert->setChecked(true);
    for (QWidget* loginRow : {static_cast<QWidget*>(ui->edRegUsername), static_cast<QWidget*>(ui->edRegPasswort),
                              static_cast<QWidget*>(ui->btAnmelden)})
        loginRow->installEventFilter(this);
    ui->frameSepa->setMaximumHeight(0);
    ui->rbVersand->setChecked(true);
    // Shipping is checked before its toggle handler is connected: it shows
    // its own page and offers the different delivery address, not the
    // pickup information the form starts on.
    CustomerForm::of(ui).shippingChosen();

    // The cart list with its title, column captions and sum rows.
    buildCartList(width);
    if (!css.isEmpty()) {
        for (const char* name : {"WGLabel", "Spaltencontainer", "Summencontainer"}) {
            if (QWidget* row = cartList->widget()->findChild<QWidget*>(QString::fromLatin1(name)))
                row->setStyleSheet(css);
        }
    }

    // Step bar and the order files.
    buildStepNav();
    AddOrderFromFile(ordersDir);
    updateNextEnabled();
    if (ordersHeldBack > 0) {
        // Orders are held back only while a transfer is unsettled, and then
        // the cart settles it on its transfer page first: the note stands
        // there, right below the transfer's box, read with its texts.
        auto* note = new QLabel(heldBackNote(), ui->pageUpload);
        note->setObjectName(QStringLiteral("lbZurueckgestellt"));
        note->setWordWrap(true);
        note->setMargin(5);
        note->setAlignment(Qt::AlignCenter);
        ui->verticalLayout_26->insertWidget(ui->verticalLayout_26->indexOf(ui->gbUebertragen) + 1, note);
    }

    // Typing clears a field's missing-input mark; password link.
    const QList<QLineEdit*> marked = QList<QLineEdit*>{ui->edRegUsername, ui->edRegPasswort, ui->edNewRegUsername,
                                                       ui->edNewRegPasswort, ui->edNewRegPasswort2}
                                     + CustomerForm::of(ui).addressFields();
    for (QLineEdit* edit : marked)
        connect(edit, &QLineEdit::textChanged, this, &CartDialog::on_textChanged);
    ui->lbPasswortVergessen->setOpenExternalLinks(false);
    ui->lbPasswortVergessen->setText(QStringLiteral(
        "<html><head/><body><p><a href=\"pwrecover\"><span style=\" text-decoration: underline; "
        "color:#7a7a7a;\">Passwort vergessen ?</span></a></p></body></html>"));

    // The editor's wait cursor from the hand-over ends here.
    QApplication::restoreOverrideCursor();
    imagesDir = dataDir(false);
    enter(imagesDir, QStringLiteral("Images"), false);
    ui->pushButton->hide();

    // Customer, shipping choices, buttons, transfer page. A cart that
    // settles a transfer first sends no login of its own: the transfer logs
    // in as it needs to.
    const bool settling = owner->settlesFirst();
    ReadSettings(!settling);
    GenerateVersand();
    ui->ButtonAdd->setVisible(true);
    ui->ButtonBackClose->setVisible(true);
    ui->ButtonNext->setVisible(true);
    ui->lbUploadSpeedLabel->setText(tr("Übertragung wird vorbereitet ..."));
    auto* movie = new QMovie(QStringLiteral(":/icons/preloader.gif"), QByteArray(), ui->labelPreload);
    ui->labelPreload->setMovie(movie);
    movie->start();
    ui->labelPreload->setVisible(true);
    new PlaysWhileShown(ui->labelPreload, movie);
    ui->lbErrorLabel->hide();
    // The done page's box is titled "Auftrag übertragen" already; the small
    // caption beside the thanks would only say it a second time.
    ui->label_40->hide();

    // Resume, voucher input, instant transfer off.
    ui->edGutscheinCode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[a-zA-Z0-9_]*$")), this));
    disableOnlinePayment();
    // A cart opened while a transfer runs or an order is not settled (its
    // reply lost, the cart or the program closed) settles it before
    // anything it carries can change: the server may hold the order
    // complete, open or not at all, and what it holds can no longer be
    // edited, re-priced or paid again here. Asked to resume when nothing is
    // unsettled, it is an ordinary cart: nothing is ever created for an
    // order that no marker names.
    Q_UNUSED(fortsetzen)
    if (settling)
        AuftragFortsetzen();
    else
        owner->attach(this);
}

void CartDialog::placeDialog(QWidget* parent, int* width)
{
    QWidget* central = nullptr;
    for (QWidget* widget = parent; widget && widget->parentWidget(); widget = widget->parentWidget()) {
        if (widget->objectName() == QLatin1String("centralWidget")) {
            central = widget;
            break;
        }
    }
    if (!central) {
        resize(800, 600);
        *width = 800;
    } else {
        const int W = central->width();
        const int H = central->height();
        const int w = int(W * 0.95);
        const int h = int(H * 0.95);
        const QPoint corner = central->mapToGlobal(central->pos()) - QPoint(w / 2, h / 2) + QPoint(W / 2, H / 2);
        setGeometry(QRect(corner, QSize(w, h)));
        *width = w;
    }
    setFixedSize(size());
}

void CartDialog::buildCartList(int width)
{
    cartList = new CartScrollArea(this, preis);
    cartList->setObjectName(QStringLiteral("ScrollArea"));
    cartList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cartList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(cartList, &CartScrollArea::GesamtPreisSignal, this, &CartDialog::GetGesamtpreis);
    connect(cartList, &CartScrollArea::SendOrderDelete, this, &CartDialog::DeleteOrder);
    connect(cartList, &CartScrollArea::EditOrderSignal, this, &CartDialog::EditOrderSlot);
    connect(this, &CartDialog::PriceRefreshSignal, cartList, &CartScrollArea::PriceRefresh);
    const int lw = int(width / 11.5);
    cartList->setLabelWidth(lw);
    cartList->setAutoFillBackground(false);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("<b>Warenkorb"), content);
    title->setObjectName(QStringLiteral("WGLabel"));
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    title->setMargin(5);
    const auto grow = [content, title] { content->setFixedHeight(content->height() + title->height()); };
    contentLayout->addWidget(title);
    grow();

    auto* columns = new QWidget(content);
    columns->setObjectName(QStringLiteral("Spaltencontainer"));
    auto* columnLayout = new QHBoxLayout(columns);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(6);
    columnLayout->addSpacerItem(new QSpacerItem(5, 1, QSizePolicy::Fixed, QSizePolicy::Expanding));
    auto columnLabel = [columns, bold](const QString& text) {
        auto* label = new QLabel(text, columns);
        label->setObjectName(QStringLiteral("SPLabel"));
        label->setFont(bold);
        return label;
    };
    columnLayout->addWidget(columnLabel(QStringLiteral("Artikel")));
    columnLayout->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (const QString& text : {QStringLiteral("Menge"), QStringLiteral("Einzelpreis"), QStringLiteral("Preis")}) {
        QLabel* label = columnLabel(text);
        label->setAlignment(Qt::AlignCenter);
        label->setFixedWidth(lw);
        columnLayout->addWidget(label);
    }
    auto* gap = new QLabel(columns);
    gap->setFixedWidth(83);
    columnLayout->addWidget(gap);
    columnLayout->addSpacerItem(new QSpacerItem(5, 1, QSizePolicy::Fixed, QSizePolicy::Expanding));
    contentLayout->addWidget(columns);
    grow();

    auto* sums = new QWidget(content);
    sums->setObjectName(QStringLiteral("Summencontainer"));
    auto* sumsLayout = new QHBoxLayout(sums);
    sumsLayout->setContentsMargins(0, 0, 0, 0);
    sumsLayout->setSpacing(0);
    sumsLayout->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* rightColumn = new QVBoxLayout;
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    sumDetailsLayout = new QVBoxLayout;
    sumDetailsLayout->setContentsMargins(0, 0, 0, 0);
    sumDetailsLayout->setSpacing(0);
    auto* totalRow = new QHBoxLayout;
    totalRow->setContentsMargins(0, 0, 0, 0);
    totalRow->setSpacing(0);
    auto* sumCaption = new QLabel(QStringLiteral("<font size=5><b>Summe :&nbsp;</b></font><font size=2><br>&nbsp;</font>"),
                                  sums);
    sumLabel = new QLabel(QString::fromUtf8(netto ? kSumNetto : kSumBrutto), sums);
    for (QLabel* label : {sumCaption, sumLabel}) {
        label->setObjectName(QStringLiteral("SULabel"));
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        label->setPalette(sumPalette(label->palette()));
        totalRow->addWidget(label);
    }
    rightColumn->addLayout(sumDetailsLayout);
    rightColumn->addLayout(totalRow);
    sumsLayout->addLayout(rightColumn);
    contentLayout->addWidget(sums);
    grow();

    contentLayout->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
    cartList->setWidget(content);
    ui->pageWarenkorb->layout()->addWidget(cartList);
}

// ---- parts of later stages -------------------------------------------------

void CartDialog::SofortGet(QVariantMap) {}
