/*
 * Draws single icons out of a font kept in the program's resources. A fixed table maps icon names
 * to code points; pixmap() looks the name up, sees that the font is registered and paints that one
 * character onto a transparent square, which icon() wraps. The family name in s_family is the
 * shared state: load() fills it, and font() and pixmap() build on it. Code that calls font()
 * directly has to call load() first, while pixmap() and icon() see to that themselves.
 */
#include "materialicons.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QRawFont>

#include <cmath>

namespace {

const QString kFontResource = QStringLiteral(":/fonts/MaterialIcons-Regular.ttf");

struct GlyphEntry
{
    const char* name; // Latin-1
    // One UTF-16 unit, so only code points up to 0xFFFF fit; pixmap() relies on this when it turns
    // the value into a single QChar.
    char16_t codePoint;
};

// The order of the rows has no meaning. A name listed twice would keep its later code point,
// because inserting into the hash replaces the earlier one, and 0 can't serve as a code point
// because glyph() returns it for unknown names.
constexpr GlyphEntry kGlyphs[] = {
    {"home", 0xE88A}, {"shopping_cart", 0xE8CC}, {"shopping_bag", 0xF1CC}, {"local_mall", 0xE54C},
    {"add_shopping_cart", 0xE854}, {"remove_shopping_cart", 0xE928},
    {"shopping_cart_checkout", 0xEB88}, {"chat", 0xE0B7},
    {"chat_bubble", 0xE0CA}, {"chat_bubble_outline", 0xE0CB}, {"forum", 0xE0BF}, {"comment", 0xE0B9},
    {"sms", 0xE625}, {"local_shipping", 0xE558}, {"inventory_2", 0xE1A1}, {"package_2", 0xF5E0},
    {"flag", 0xE153}, {"outlined_flag", 0xE16E}, {"tour", 0xEF75}, {"sports_score", 0xEA23},
    {"task_alt", 0xE2E6}, {"cloud_upload", 0xE2C3}, {"file_upload", 0xE2C6}, {"backup", 0xE864},
    {"upload", 0xF09B}, {"publish", 0xE255}, {"person", 0xE7FD}, {"account_circle", 0xE853},
    {"person_add", 0xE7FE}, {"manage_accounts", 0xF02E}, {"badge", 0xEA67}, {"delete", 0xE872},
    {"delete_outline", 0xE92E}, {"delete_forever", 0xE92B}, {"add", 0xE145}, {"add_circle", 0xE147},
    {"add_circle_outline", 0xE148}, {"remove", 0xE15B}, {"remove_circle_outline", 0xE15D},
    {"close", 0xE5CD},
    {"cancel", 0xE5C9}, {"block", 0xE14B}, {"check", 0xE5CA}, {"check_circle", 0xE86C},
    {"check_circle_outline", 0xE92D}, {"done", 0xE876}, {"done_all", 0xE877},
    {"chevron_left", 0xE5CB},
    {"chevron_right", 0xE5CC}, {"navigate_before", 0xE408}, {"navigate_next", 0xE409},
    {"arrow_back", 0xE5C4},
    {"arrow_forward", 0xE5C8}, {"arrow_back_ios", 0xE5E0}, {"arrow_forward_ios", 0xE5E1},
    {"arrow_back_ios_new", 0xE2EA},
    {"west", 0xF1E6}, {"east", 0xF1DF}, {"expand_more", 0xE5CF}, {"expand_less", 0xE5CE},
    {"keyboard_arrow_down", 0xE313}, {"keyboard_arrow_up", 0xE316}, {"keyboard_arrow_left", 0xE314},
    {"keyboard_arrow_right", 0xE315},
    {"build", 0xE869}, {"handyman", 0xF10B}, {"tune", 0xE429}, {"settings", 0xE8B8},
    {"edit", 0xE3C9}, {"create", 0xE150}, {"photo_library", 0xE413}, {"collections", 0xE3B6},
    {"perm_media", 0xE8A7}, {"image", 0xE3F4}, {"photo", 0xE410}, {"photo_camera", 0xE412},
    {"add_a_photo", 0xE439}, {"collections_bookmark", 0xE431}, {"help", 0xE887},
    {"help_outline", 0xE8FD},
    {"info", 0xE88E}, {"info_outline", 0xE88F}, {"warning", 0xE002}, {"warning_amber", 0xF083},
    {"error", 0xE000}, {"error_outline", 0xE001}, {"report_problem", 0xE8B2}, {"payments", 0xEF63},
    {"credit_card", 0xE870}, {"receipt", 0xE8B0}, {"receipt_long", 0xEF6E}, {"euro", 0xEA15},
    {"euro_symbol", 0xE926}, {"account_balance", 0xE84F}, {"account_balance_wallet", 0xE850},
    {"local_atm", 0xE53E},
    {"sell", 0xF05B}, {"discount", 0xEBC9}, {"local_offer", 0xE54E}, {"redeem", 0xE8B1},
    {"card_giftcard", 0xE8F6}, {"celebration", 0xEA65}, {"logout", 0xE9BA}, {"login", 0xEA77},
    {"lock", 0xE897}, {"visibility", 0xE8F4}, {"visibility_off", 0xE8F5}, {"search", 0xE8B6},
    {"refresh", 0xE5D5}, {"menu", 0xE5D2}, {"more_vert", 0xE5D4}, {"more_horiz", 0xE5D3},
};

// Adding or removing a row stops the build until this number is changed with it.
static_assert(sizeof(kGlyphs) / sizeof(kGlyphs[0]) == 112, "icon name table changed size");

// Built once on first use (thread-safe static initialisation), freed at exit.
const QHash<QString, char16_t>& table()
{
    static const QHash<QString, char16_t> names = [] {
        QHash<QString, char16_t> hash;
        hash.reserve(int(sizeof(kGlyphs) / sizeof(kGlyphs[0])));
        for (const GlyphEntry& entry : kGlyphs)
            hash.insert(QString::fromLatin1(entry.name), entry.codePoint);
        return hash;
    }();
    return names;
}

} // namespace

// An empty text means "not registered yet"; load() and pixmap() both test for that.
QString MaterialIcons::s_family;

// Each failure returns before s_family is set, so a later call tries again. After a success the
// first check returns at once, which keeps the font from being registered twice.
bool MaterialIcons::load()
{
    if (!s_family.isEmpty())
        return true;

    QFile file(kFontResource);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The id is -1 when Qt can't use the data as a font.
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    if (id < 0)
        return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return false;
    s_family = families.first();
    return true;
}

QString MaterialIcons::family()
{
    return s_family;
}

QFont MaterialIcons::font(int pixelSize)
{
    QFont f(s_family);
    // QFont takes only pixel sizes above 0, so with 0 or less the default size stays.
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

char16_t MaterialIcons::glyph(const QString& name)
{
    return table().value(name, char16_t(0));
}

QPixmap MaterialIcons::pixmap(const QString& name, int size, const QColor& color)
{
    if (s_family.isEmpty())
        load();

    const char16_t codePoint = glyph(name);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The bitmap is measured in device pixels: size 24 at ratio 1.5 gives 36, and size 15 at ratio
    // 1.25 gives 18.75, rounded to 19. A negative size counts as 0.
    const int side = int(std::lround(qMax(size, 0) * ratio));

    QPixmap result(side, side);
    // Set before painting, so that the painter works in logical pixels: the 36-pixel bitmap is
    // then addressed as 24 by 24, which the drawing rectangle below expects.
    result.setDevicePixelRatio(ratio);
    // A new QPixmap starts with undefined content, so this must come before the early returns too.
    result.fill(Qt::transparent);
    if (codePoint == 0 || s_family.isEmpty() || size <= 0)
        return result;

    const QFont iconFont = font(size);
    // Draw only what the icon font itself holds: a fallback font would paint
    // a foreign glyph or a replacement box instead of the icon.
    if (!QRawFont::fromFont(iconFont).supportsCharacter(QChar(codePoint)))
        return result;

    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(iconFont);
    painter.setPen(color.isValid() ? color : QGuiApplication::palette().color(QPalette::WindowText));
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString(QChar(codePoint)));
    return result;
}

// The icon holds one pixmap, which QIcon scales down for smaller requests but not up. Note that
// color and size come in the opposite order to pixmap().
QIcon MaterialIcons::icon(const QString& name, const QColor& color, int size)
{
    return QIcon(pixmap(name, size, color));
}
