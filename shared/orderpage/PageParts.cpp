/*
 * Prepares an order page's form once at start, then makes, numbers and removes its tabs. A new tab
 * passes through two steps: makeOrderTab builds a hidden page, and addOrderTab draws a number and
 * hands the page to the tab widget. Neither writes the number into the tab's data, where the next
 * draw looks for taken ones, so the caller must record it before adding another tab.
 */
#include "PageParts.h"

#include "PageSupport.h"
#include "SecureRandom.h"

#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace pagesupport {

QPushButton* setUpPageForm(QWidget* page, const PageForm& form, QPushButton* cartButton,
                           const QString& styleResource, QString* styleSheet,
                           const std::function<void()>& onProgress, const std::function<void()>& onCart)
{
    QFile css(styleResource);
    if (css.open(QIODevice::ReadOnly)) {
        *styleSheet = QString::fromUtf8(css.readAll());
        form.tabs->setStyleSheet(*styleSheet);
    }

    // False when the bar's text is already hidden, as after an earlier call: the value change is
    // then not connected a second time.
    if (addProgressLabel(form.progressBar))
        QObject::connect(form.progressBar, &QProgressBar::valueChanged, page, [onProgress](int) { onProgress(); });

    if (!cartButton) {
        cartButton = addCartButton(form.cartRow);
        QObject::connect(cartButton, &QPushButton::clicked, page, [onCart](bool) { onCart(); });
    }
    cartButton->setEnabled(false);

    form.strip->setFixedHeight(36);
    return cartButton;
}

QSet<unsigned int> tabNumbers(const QTabBar* bar)
{
    QSet<unsigned int> numbers;
    for (int i = 0; i < bar->count(); ++i) {
        // A tab without data is skipped, as its invalid value would otherwise count as the number
        // 0.
        const QVariant number = bar->tabData(i);
        if (number.isValid())
            numbers.insert(number.toUInt());
    }
    return numbers;
}

OrderTab addOrderTab(QWidget* owner, QTabWidget* tabs)
{
    OrderTab tab = makeOrderTab(owner);
    addOrderTab(tabs, &tab);
    return tab;
}

OrderTab makeOrderTab(QWidget* owner)
{
    OrderTab tab;
    tab.page = new QWidget(owner);
    tab.page->hide();
    tab.page->setObjectName(QStringLiteral("Maincontainer"));
    tab.layout = new QVBoxLayout(tab.page);
    tab.layout->setContentsMargins(0, 0, 0, 0);
    tab.layout->setSpacing(0);
    tab.allChangeButton = addAllChangeBar(tab.page, tab.layout);
    tab.view = new QTableView(tab.page);
    tab.layout->addWidget(tab.view);
    return tab;
}

void addOrderTab(QTabWidget* tabs, OrderTab* tab)
{
    SecureRandom random;
    tab->number = random.getFreeId(tabNumbers(tabs->tabBar()));
    tab->index = tabs->addTab(tab->page, QString());
}

bool removeOrderTab(QTabWidget* tabs, QWidget* page)
{
    if (!page)
        return false;
    const int index = tabs->indexOf(page);
    // A page that never became a tab has index -1 and is still deleted. removeTab only takes the
    // page out of the tabs, so the deletion below is needed in both cases.
    if (index >= 0)
        tabs->removeTab(index);
    page->deleteLater();
    return true;
}

} // namespace pagesupport
