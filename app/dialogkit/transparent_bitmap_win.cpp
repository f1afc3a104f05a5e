#include "app/dialogkit/transparent_bitmap_win.h"

namespace molvex::dialogkit {

void DrawTransparentBitmap(HDC target, HBITMAP bitmap, std::int16_t x, std::int16_t y, std::int16_t width,
                           std::int16_t height, COLORREF transparent, int mode, bool keepAspect)
{
    HDC source = CreateCompatibleDC(target);
    HGDIOBJ sourceOld = SelectObject(source, bitmap);
    SetMapMode(source, GetMapMode(target));
    BITMAP record{};
    GetObjectA(bitmap, sizeof record, &record);
    POINT own{record.bmWidth, record.bmHeight};
    DPtoLP(source, &own, 1);

    const DrawSize size = TransparentDrawSize(DrawSize{own.x, own.y}, width, height, mode, keepAspect);
    const int w = size.width;
    const int h = size.height;

    HDC mask = CreateCompatibleDC(target);
    HDC inverted = CreateCompatibleDC(target);
    HDC work = CreateCompatibleDC(target);
    HDC scaled = CreateCompatibleDC(target);
    HBITMAP maskBitmap = CreateBitmap(w, h, 1, 1, nullptr);
    HBITMAP invertedBitmap = CreateBitmap(w, h, 1, 1, nullptr);
    HBITMAP workBitmap = CreateCompatibleBitmap(target, w, h);
    HBITMAP scaledBitmap = CreateCompatibleBitmap(target, w, h);
    HGDIOBJ maskOld = SelectObject(mask, maskBitmap);
    HGDIOBJ invertedOld = SelectObject(inverted, invertedBitmap);
    HGDIOBJ workOld = SelectObject(work, workBitmap);
    HGDIOBJ scaledOld = SelectObject(scaled, scaledBitmap);
    SetMapMode(scaled, GetMapMode(target));

    StretchBlt(scaled, 0, 0, w, h, source, 0, 0, own.x, own.y, SRCCOPY);
    // Transparent pixels become white in the mask, all others black.
    const COLORREF background = SetBkColor(scaled, transparent);
    BitBlt(mask, 0, 0, w, h, scaled, 0, 0, SRCCOPY);
    SetBkColor(scaled, background);
    BitBlt(inverted, 0, 0, w, h, mask, 0, 0, NOTSRCCOPY);

    BitBlt(work, 0, 0, w, h, target, x, y, SRCCOPY);
    BitBlt(work, 0, 0, w, h, mask, 0, 0, SRCAND);
    BitBlt(scaled, 0, 0, w, h, inverted, 0, 0, SRCAND);
    BitBlt(work, 0, 0, w, h, scaled, 0, 0, SRCPAINT);
    BitBlt(target, x, y, w, h, work, 0, 0, SRCCOPY);

    SelectObject(mask, maskOld);
    SelectObject(inverted, invertedOld);
    SelectObject(work, workOld);
    SelectObject(scaled, scaledOld);
    DeleteObject(maskBitmap);
    DeleteObject(invertedBitmap);
    DeleteObject(workBitmap);
    DeleteObject(scaledBitmap);
    SelectObject(source, sourceOld);
    DeleteDC(mask);
    DeleteDC(inverted);
    DeleteDC(work);
    DeleteDC(scaled);
    DeleteDC(source);
}

} // namespace molvex::dialogkit
