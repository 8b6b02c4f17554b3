// Crop editor: frame from the stored crop, quarter turns, reset, corner and
// move steps, full-picture mode and the trim zone.
#include "KvTest.h"

#include "EditLabel.h"
#include "OrderTestSupport.h"

#include <QMouseEvent>

namespace {

// Crop editor with a plain filled preview and one order line, already shown and in cut mode when
// the constructor returns. A test can therefore read the frame and send mouse events in widget
// coordinates straight away.
struct Canvas
{
    FakePreis preis;
    EditLabel label{nullptr};
    // Built from the article list of preis, so preis must stay declared above it: members are
    // initialised in declaration order.
    OrderItem line{preis.GetArtikelListe()};

    Canvas(const QSize& picture, const QRect& crop, const QRect& defaultCrop, double trimX = 0, double trimY = 0,
           QColor colour = QColor(30, 120, 200))
    {
        // Only the size and the colour of the preview matter. 6000x4000 becomes 600x400 here,
        // while line.ImageSize keeps the full size, which is the unit of the crop rectangles.
        QPixmap preview(picture.scaled(600, 600, Qt::KeepAspectRatio));
        preview.fill(colour);
        label.setAlignment(Qt::AlignCenter);
        label.setMouseTracking(true);
        label.setPixmap(preview);
        label.resize(620, 440);
        line.Artikel = preis.GetArtikel("P150");
        line.ImageSize = picture;
        line.AusschnittRect = crop;
        line.AusschnittRectOriginal = defaultCrop;
        label.setRect(line, trimX, trimY);
        label.show();
        // The first paint places the frame, so nothing may be read before the window is exposed.
        // QVERIFY would merely return from this constructor and let the test body run on, hence
        // qFatal.
        if (!QTest::qWaitForWindowExposed(&label))
            qFatal("crop editor window not exposed");
        label.SetBeschnitten();
    }

    void send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
    {
        // During a release buttons() no longer contains the released button, so the held state is
        // empty for that event type only.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(pos), label.mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
        // sendEvent calls the handlers before it returns, so a test can check signals and the crop
        // on the next line without running the event loop.
        QApplication::sendEvent(&label, &e);
    }
    void click(const QPoint& pos)
    {
        send(QEvent::MouseButtonPress, pos);
        send(QEvent::MouseButtonRelease, pos);
    }
    // frameRect() counts from the corner of drawRect(), mouse positions from the corner of the
    // label; the shift makes the frame usable as a mouse target.
    QRect frameInWidget() const { return label.frameRect().toRect().translated(label.drawRect().topLeft()); }
};

} // namespace

// Each test builds its own Canvas, so no crop, turn or mode carries over from one test or data row
// to the next.
class TstCropEditor : public QObject
{
    Q_OBJECT

private slots:
    void frameFollowsStoredCrop();
    void oneTurnGivesPortraitCrop();
    void fourTurnsComeBack();
    void doubleClickResets_data();
    void doubleClickResets();
    void cornerStepKeepsProportion();
    void tooSmallFrameIsRefused();
    void moveStopsAtPictureEdge();
    void fullPictureModeIgnoresMouse();
    void trimZone_data();
    void trimZone();
};

void TstCropEditor::frameFollowsStoredCrop()
{
    Canvas c(QSize(6000, 4000), QRect(QPoint(100, 50), QSize(3000, 2000)), QRect(0, 0, 6000, 4000));
    QCOMPARE(c.label.shownPictureRect().size(), QSize(596, 397));
    // One widget pixel stands for 4000 / 397 = 10.08 picture pixels, so the crop corner (100, 50)
    // is expected at about (9.92, 4.96) in the frame's coordinates.
    const double scaleY = 4000.0 / c.label.shownPictureRect().height();
    QVERIFY(qAbs(c.label.frameRect().left() - 100 / scaleY) < 0.01);
    QVERIFY(qAbs(c.label.frameRect().top() - 50 / scaleY) < 0.01);
    QCOMPARE(c.label.GetAusschnitt().size(), QSize(3000, 2000));
    QVERIFY(!c.label.GetEditiert());
}

void TstCropEditor::oneTurnGivesPortraitCrop()
{
    Canvas c(QSize(6000, 4000), QRect(0, 0, 6000, 4000), QRect(0, 0, 6000, 4000));
    QSignalSpy set(&c.label, &EditLabel::AusschnittGesetzt);
    c.click(c.label.rotateButtonCentre());
    QCOMPARE(set.count(), 1);
    // The 3:2 crop turns into 2:3 and is limited by the picture height: 4000 * 2 / 3 = 2666.67,
    // cut to 2666.
    QCOMPARE(set.at(0).at(0).toRect().size(), QSize(2666, 4000));
    QCOMPARE(set.at(0).at(1).toInt(), 90);
    QCOMPARE(c.label.GetRotate(), 90);
    QVERIFY(c.label.GetEditiert());
    // The frame is centred on the picture at the next paint.
    const QRect crop = c.label.GetAusschnitt();
    QCOMPARE(crop.size(), QSize(2666, 4000));
    // 30 picture pixels are about three widget pixels, which leaves room for rounding the frame to
    // the screen and back.
    QVERIFY2(qAbs(crop.center().x() - 3000) < 30, qPrintable(QString::number(crop.left())));
    QVERIFY(c.frameInWidget().height() > c.frameInWidget().width());
}

void TstCropEditor::fourTurnsComeBack()
{
    Canvas c(QSize(6000, 4000), QRect(0, 0, 6000, 4000), QRect(0, 0, 6000, 4000));
    const QList<int> expected{90, 180, 270, 0};
    for (int turn : expected) {
        c.click(c.label.rotateButtonCentre());
        QCOMPARE(c.label.GetRotate(), turn);
    }
    // The crop at 90 degrees is only 2666 wide, so the full 6000x4000 must be won back on the way
    // round, not just the angle.
    QCOMPARE(c.label.GetAusschnitt(), QRect(0, 0, 6000, 4000));
    QVERIFY(c.frameInWidget().width() > c.frameInWidget().height());
}

void TstCropEditor::doubleClickResets_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("resets");
    QTest::newRow("left") << int(Qt::LeftButton) << true;
    QTest::newRow("right") << int(Qt::RightButton) << false;
}

void TstCropEditor::doubleClickResets()
{
    QFETCH(int, button);
    QFETCH(bool, resets);
    const QRect def(0, 0, 6000, 4000);
    Canvas c(QSize(6000, 4000), def, def);
    c.click(c.label.rotateButtonCentre());
    QCOMPARE(c.label.GetRotate(), 90);
    const QRect turned = c.label.GetAusschnitt();
    // Created after the turn, so the signal sent by the rotate button is not counted.
    QSignalSpy set(&c.label, &EditLabel::AusschnittGesetzt);
    c.send(QEvent::MouseButtonDblClick, c.frameInWidget().center(), Qt::MouseButton(button));
    if (resets) {
        QCOMPARE(set.count(), 1);
        QCOMPARE(set.at(0).at(0).toRect(), def);
        QCOMPARE(set.at(0).at(1).toInt(), 0);
        QCOMPARE(c.label.GetRotate(), 0);
        QCOMPARE(c.label.GetAusschnitt(), def);
        QVERIFY(!c.label.GetEditiert());
    } else {
        QCOMPARE(set.count(), 0);
        QCOMPARE(c.label.GetRotate(), 90);
        QCOMPARE(c.label.GetAusschnitt(), turned);
        QVERIFY(c.label.GetEditiert());
    }
}

void TstCropEditor::cornerStepKeepsProportion()
{
    Canvas c(QSize(6000, 4000), QRect(QPoint(1500, 1000), QSize(3000, 2000)), QRect(0, 0, 6000, 4000));
    const QRect before = c.frameInWidget();
    QSignalSpy set(&c.label, &EditLabel::AusschnittGesetzt);
    c.send(QEvent::MouseButtonPress, before.bottomRight());
    // 60 to the right and 10 down does not fit 3:2 on purpose: the editor has to correct the step,
    // and the opposite corner must stay where it was.
    c.send(QEvent::MouseMove, before.bottomRight() + QPoint(60, 10));
    c.send(QEvent::MouseButtonRelease, before.bottomRight() + QPoint(60, 10));
    QCOMPARE(set.count(), 1);
    const QRect crop = c.label.GetAusschnitt();
    QVERIFY(crop.width() > 3000);
    QVERIFY2(qAbs(double(crop.width()) / crop.height() - 1.5) < 0.02,
             qPrintable(QString("%1x%2").arg(crop.width()).arg(crop.height())));
    QCOMPARE(c.frameInWidget().topLeft(), before.topLeft());
    QVERIFY(c.label.GetEditiert());
}

void TstCropEditor::tooSmallFrameIsRefused()
{
    Canvas c(QSize(6000, 4000), QRect(QPoint(1500, 1000), QSize(3000, 2000)), QRect(0, 0, 6000, 4000));
    const QRect before = c.frameInWidget();
    const QRect cropBefore = c.label.GetAusschnitt();
    QSignalSpy set(&c.label, &EditLabel::AusschnittGesetzt);
    c.send(QEvent::MouseButtonPress, before.bottomRight());
    // The frame is about 298x198 widget pixels; this step would shrink it to roughly 50x40. The
    // step is dropped as a whole: no signal, same frame, same crop.
    c.send(QEvent::MouseMove, before.topLeft() + QPoint(50, 40));
    c.send(QEvent::MouseButtonRelease, before.topLeft() + QPoint(50, 40));
    QCOMPARE(set.count(), 0);
    QCOMPARE(c.frameInWidget(), before);
    QCOMPARE(c.label.GetAusschnitt(), cropBefore);
}

void TstCropEditor::moveStopsAtPictureEdge()
{
    Canvas c(QSize(6000, 4000), QRect(QPoint(1500, 1000), QSize(3000, 2000)), QRect(0, 0, 6000, 4000));
    const int topBefore = c.label.GetAusschnitt().top();
    QPoint p = c.frameInWidget().center();
    c.send(QEvent::MouseButtonPress, p);
    // 60 steps of 10 pixels make 600, far more than the 149 or so (1500 / 10.07) between the frame
    // and the left edge.
    for (int i = 0; i < 60; ++i) {
        p += QPoint(-10, 0);
        c.send(QEvent::MouseMove, p);
    }
    c.send(QEvent::MouseButtonRelease, p);
    const QRect crop = c.label.GetAusschnitt();
    QVERIFY(crop.left() >= 0);
    // One step of 10 widget pixels is about 101 picture pixels, so the frame may stop up to one
    // step short of the edge.
    QVERIFY2(crop.left() < 120, qPrintable(QString::number(crop.left())));
    QVERIFY(qAbs(crop.top() - topBefore) <= 11); // a horizontal move: at most one widget pixel of rounding
    QVERIFY(c.frameInWidget().left() >= c.label.shownPictureRect().left() - 1);
}

void TstCropEditor::fullPictureModeIgnoresMouse()
{
    Canvas c(QSize(6000, 4000), QRect(QPoint(1500, 1000), QSize(3000, 2000)), QRect(0, 0, 6000, 4000));
    // Both points are taken in cut mode, so the mouse hits places that would turn or move the
    // frame there.
    const QPoint rotateAt = c.label.rotateButtonCentre();
    const QPoint centre = c.frameInWidget().center();
    const QRect shownCrop = c.label.GetAusschnitt(); // as placed by the first paint
    c.label.SetVollbild();
    QSignalSpy set(&c.label, &EditLabel::AusschnittGesetzt);
    c.click(rotateAt);
    c.send(QEvent::MouseButtonPress, centre);
    c.send(QEvent::MouseMove, centre + QPoint(40, 40));
    c.send(QEvent::MouseButtonRelease, centre + QPoint(40, 40));
    c.send(QEvent::MouseButtonDblClick, centre);
    QCOMPARE(set.count(), 0);
    QCOMPARE(c.label.GetRotate(), 0);
    QCOMPARE(c.label.GetAusschnitt(), shownCrop);
    // Back in cut mode the crop is as it was.
    c.label.SetBeschnitten();
    QCOMPARE(c.label.GetAusschnitt(), shownCrop);
}

void TstCropEditor::trimZone_data()
{
    QTest::addColumn<bool>("vollbild");
    QTest::addColumn<double>("trim");
    QTest::newRow("cut, no trim") << false << 0.0;
    QTest::newRow("cut, 10 %") << false << 10.0;
    QTest::newRow("full picture, no trim") << true << 0.0;
    QTest::newRow("full picture, 10 %") << true << 10.0;
}

void TstCropEditor::trimZone()
{
    QFETCH(bool, vollbild);
    QFETCH(double, trim);
    // White has equal red, green and blue, so a red tint over the trim zone shows up as a
    // difference between red and green.
    Canvas c(QSize(6000, 4000), QRect(0, 0, 6000, 4000), QRect(0, 0, 6000, 4000), trim, trim, Qt::white);
    if (vollbild)
        c.label.SetVollbild();
    const QImage shot = c.label.grab().toImage();
    // A point 4 % inside the left edge of the printed area, half way down.
    const QRect area = c.label.shownPictureRect();
    // Whole-number arithmetic: for a width of 596 this is 596 * 4 / 100 = 23 pixels from the left
    // edge.
    const QPoint probe(area.left() + area.width() * 4 / 100, area.center().y());
    const QColor px = shot.pixelColor(probe);
    // The difference is signed when a trim is set, so only a shift towards red passes; without
    // trim the point must stay neutral in both directions.
    if (trim > 0)
        QVERIFY2(px.red() - px.green() > 40, qPrintable(px.name()));
    else
        QVERIFY2(qAbs(px.red() - px.green()) < 5, qPrintable(px.name()));
}

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp and not in
// a header.
KV_TEST_MAIN(TstCropEditor)
#include "tst_orderitems_cropeditor.moc"
