// The parts of an order page that the print-order page and the photo-book
// page set up alike: their form at start, every new order tab and its
// removal. The pages keep what differs (their slots, the table's model and
// cells).
#pragma once

#include <QSet>
#include <QString>

#include <functional>

class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace pagesupport {

// The widgets of a page's form that the start-up works on.
struct PageForm
{
    QTabWidget* tabs = nullptr;
    QProgressBar* progressBar = nullptr;
    // The strip's page that holds the cart button.
    QWidget* cartRow = nullptr;
    // The strip below the tabs: the progress bar or the cart button.
    QStackedWidget* strip = nullptr;
};

// What an order page does to its form at start: the style sheet resource
// `styleResource`, read whole as UTF-8 text into `styleSheet`, goes on the
// tabs (a resource that cannot be read changes neither); the progress bar
// gets its inner label, and its value changes call `onProgress`; the cart
// button is made on the cart row when `cartButton` is null, its clicks call
// `onCart`; it is disabled; the strip is 36 pixels high. `page` is the
// receiver of both connections (the slots see the sender as usual). Returns
// the cart button.
QPushButton* setUpPageForm(QWidget* page, const PageForm& form, QPushButton* cartButton,
                           const QString& styleResource, QString* styleSheet,
                           const std::function<void()>& onProgress, const std::function<void()>& onCart);

// A new tab of an order page.
struct OrderTab
{
    // "Maincontainer", the tab's page.
    QWidget* page = nullptr;
    // The page's layout: the bar, then the table.
    QVBoxLayout* layout = nullptr;
    // "TopButton", "Alle ändern", in the bar above the table.
    QPushButton* allChangeButton = nullptr;
    // The order table, without a model yet.
    QTableView* view = nullptr;
    // The tab's index in the tab widget.
    int index = -1;
    // The tab's number (1000 to 9999), by which its captions find it.
    unsigned int number = 0;
};

// The numbers the tabs of `bar` carry as their data (tabs without one, as
// the photo book's, carry none).
QSet<unsigned int> tabNumbers(const QTabBar* bar);

// Makes a tab of `tabs`: the page "Maincontainer" (a child of `owner`) with a
// vertical layout without margins and spacing that holds the bar with
// "Alle ändern" and below it the table, added with an empty title. Its
// number is drawn anew while another tab of `tabs` carries it, so that two
// tabs never share their captions. The caller connects the button, records
// the number with the tab, gives the table its model and cells and then its
// look (setUpOrderTable).
OrderTab addOrderTab(QWidget* owner, QTabWidget* tabs);

// The same in two steps, so that the widgets can be made (and their look
// worked out) ahead of the line that needs the tab: makeOrderTab makes the
// page as addOrderTab does, hidden and not yet a tab (index -1, number 0);
// a page made a child of the tab widget's stack of pages keeps its look
// when it becomes a tab. addOrderTab then draws its number and adds it to
// `tabs` with an empty title.
OrderTab makeOrderTab(QWidget* owner);
void addOrderTab(QTabWidget* tabs, OrderTab* tab);

// Takes the tab of `page` out of `tabs` and deletes the page with its table
// and model at the next turn of the event loop: the request may come from
// one of the table's own cells, and an open edit dialog watches the model
// through a guarded pointer. False (and nothing done) without a page.
bool removeOrderTab(QTabWidget* tabs, QWidget* page);

} // namespace pagesupport
