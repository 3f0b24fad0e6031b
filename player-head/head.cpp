// The head of a self-playing recording: a small Windows program that reads the recording appended
// to its own file and shows the recording's information and, per channel, what was recorded in the
// hour. Built with the MinGW-w64 cross compiler; no library beyond the system's.
#include "HeadIndex.h"

#include <windows.h>

#include <cstdio>

namespace {

// Reads the recording appended to the program's own file and shows it in one window. wWinMain
// finds its own path, and load opens that file and gives headindex::read a Source whose read
// callback is readFile; headindex::read fills the shared summary, using the scratch buffer. If
// that fails, a message box shows the reason and the program exits with 1. After a successful
// load, describe formats the summary into the lines array once. paint then draws those lines and,
// because opened is set, an hour scale and one bar per channel from summary.marks. All state lives
// in these file-level variables, written before the window exists and only read while painting.
headindex::Summary summary;
// Declared at namespace scope, so its 262144 bytes do not take stack space.
unsigned char scratch[262144];
bool opened = false;
// Holds up to 8 text lines of at most 127 characters plus a terminator; lineCount says how many
// are filled.
wchar_t lines[8][128];
int lineCount = 0;

// This is the Source read callback. It seeks to the absolute offset, then succeeds only when
// exactly n bytes came back, so a read running past the end of the file counts as a failure.
bool readFile(void *context, std::uint64_t offset, void *out, std::uint32_t n)
{
    HANDLE file = static_cast<HANDLE>(context);
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        return false;
    DWORD done = 0;
    return ReadFile(file, out, n, &done, nullptr) && done == n;
}

void addLine(const wchar_t *format, ...)
{
    // Lines after the eighth are dropped without notice.
    if (lineCount >= 8)
        return;
    va_list args;
    va_start(args, format);
    // Writes at most 127 characters; element 127 is then zeroed because _vsnwprintf leaves a
    // truncated result unterminated.
    _vsnwprintf(lines[lineCount], 127, format, args);
    va_end(args);
    lines[lineCount][127] = 0;
    ++lineCount;
}

bool load(const wchar_t *path, char *reason, int reasonSize)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::snprintf(reason, reasonSize, "the program's own file could not be opened");
        return false;
    }
    LARGE_INTEGER size;
    headindex::Source source;
    source.context = file;
    source.read = readFile;
    // When the size cannot be queried, the source is given a size of 0.
    source.size = GetFileSizeEx(file, &size) ? std::uint64_t(size.QuadPart) : 0;
    const bool ok = headindex::read(source, summary, scratch);
    CloseHandle(file);
    if (!ok)
        std::snprintf(reason, reasonSize, "%s", summary.reason);
    return ok;
}

void describe()
{
    const headindex::Summary &s = summary;
    wchar_t name[17] = {};
    // Copies up to 16 bytes of the name, stopping at the first zero, and widens each byte to one
    // wide character; name[16] stays zero as the terminator.
    for (int i = 0; i < 16 && s.systemName[i]; ++i)
        name[i] = wchar_t(static_cast<unsigned char>(s.systemName[i]));
    addLine(L"System Name : %ls", name);
    addLine(L"System Version : %d.%d.%02d", s.firmware[0], s.firmware[1], s.firmware[2]);
    addLine(L"MAC Address : 02-7E-91-%02X-%02X-%02X", s.mac[0], s.mac[1], s.mac[2]);
    addLine(L"VGA Mode : %ls", s.ntsc ? L"NTSC" : L"PAL");
    // firstTime and lastTime are seconds within the recorded hour, split into minutes and seconds,
    // so firstTime 754 prints as hh:12:34.
    addLine(L"Record Time : %04d-%02d-%02d   %02d:%02d:%02d  ~  %02d:%02d:%02d", s.year, s.month, s.day, s.hour,
        s.firstTime / 60, s.firstTime % 60, s.hour, s.lastTime / 60, s.lastTime % 60);
    addLine(L"Channels : %d    Frames : %llu    Index blocks : %llu", s.channels,
        static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.blocks));
}

void paint(HWND window, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // Everything is drawn into a memory bitmap and copied to the window in one BitBlt, so a
    // half-drawn frame is never shown; together with the ignored WM_ERASEBKGND this avoids
    // flicker.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    FillRect(memory, &client, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = SelectObject(memory, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(memory, TRANSPARENT);
    TEXTMETRICW metrics;
    GetTextMetricsW(memory, &metrics);
    // Text rows are spaced by the font height plus 2 pixels.
    const int lineHeight = metrics.tmHeight + 2;
    int y = 8;
    for (int i = 0; i < lineCount; ++i, y += lineHeight)
        TextOutW(memory, 10, y, lines[i], int(wcslen(lines[i])));
    if (opened) {
        y += lineHeight / 2;
        // The bar runs from x 60 to 12 pixels short of the right edge; a 900-pixel client gives 60
        // to 888, a bar of 828. The bar > 0 tests below skip the scale and bars when the window is
        // too narrow.
        const int left = 60, right = width - 12;
        const int bar = right - left;
        // The hour scale: a time every ten minutes.
        for (int minute = 0; minute <= 60 && bar > 0; minute += 10) {
            wchar_t text[8];
            // The last mark is labelled 59:59 instead of 60:00; every other mark shows mm:00.
            _snwprintf(text, 8, L"%02d:%02d", minute == 60 ? 59 : minute, minute == 60 ? 59 : 0);
            SIZE extent;
            GetTextExtentPoint32W(memory, text, 5, &extent);
            // Each label is centred on its minute's position, then clamped inside left..right.
            // With bar 828, minute 30 sits at x 474 minus half the label width.
            int x = left + bar * minute / 60 - extent.cx / 2;
            x = x < left ? left : (x + extent.cx > right ? right - extent.cx : x);
            TextOutW(memory, x, y, text, 5);
        }
        y += lineHeight;
        HBRUSH none = CreateSolidBrush(RGB(70, 70, 70));
        HBRUSH recorded = CreateSolidBrush(RGB(60, 170, 80));
        HBRUSH event = CreateSolidBrush(RGB(235, 140, 30));
        const int row = metrics.tmHeight;
        for (int c = 0; c < summary.channels && bar > 0; ++c, y += row + 2) {
            wchar_t label[8];
            _snwprintf(label, 8, L"CH%d", c + 1);
            TextOutW(memory, 10, y, label, int(wcslen(label)));
            RECT r { left, y, right, y + row };
            FillRect(memory, &r, none);
            for (int x = 0; x < bar; ++x) {
                // Pixel column x covers seconds x*Seconds/bar up to (x+1)*Seconds/bar. When the
                // bar has more pixels than there are seconds, that range can be empty, so it is
                // widened to one second.
                const int from = x * headindex::Seconds / bar;
                int to = (x + 1) * headindex::Seconds / bar;
                if (to <= from)
                    to = from + 1;
                // The numerically largest mark in the column's seconds wins, so the colour follows
                // the order of the mark values. A column with only None stays grey.
                int strongest = headindex::None;
                for (int second = from; second < to && second < headindex::Seconds; ++second)
                    if (summary.marks[c][second] > strongest)
                        strongest = summary.marks[c][second];
                if (strongest != headindex::None) {
                    RECT column { left + x, y, left + x + 1, y + row };
                    FillRect(memory, &column, strongest == headindex::Event ? event : recorded);
                }
            }
        }
        DeleteObject(none);
        DeleteObject(recorded);
        DeleteObject(event);
    }
    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    // The earlier font and bitmap are selected back before the bitmap and DC are deleted, since
    // GDI objects should not be deleted while still selected.
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        paint(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Returning 1 reports the background as erased; paint fills the whole client itself.
        return 1;
    case WM_SIZE:
        // Repaints the whole client at its new size without erasing, because the bar width depends
        // on the width.
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, w, l);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    wchar_t path[MAX_PATH * 2];
    // GetModuleFileNameW returns the buffer size when the path is truncated, so only a length
    // strictly between 0 and that size counts as a complete path.
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    char reason[128] = {};
    // load runs only for a complete path. opened is what paint checks before drawing the scale and
    // bars.
    opened = length > 0 && length < MAX_PATH * 2 && load(path, reason, sizeof reason);
    if (!opened) {
        wchar_t text[256];
        // %hs prints the narrow reason inside the wide text; element 255 is zeroed in case the
        // text was truncated.
        _snwprintf(text, 255, L"Failure the file index!\n\n%hs", reason);
        text[255] = 0;
        MessageBoxW(nullptr, text, L"Error", MB_OK | MB_ICONERROR);
        return 1;
    }
    describe();

    WNDCLASSEXW wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.lpszClassName = L"KestrelRecordingHead";
    RegisterClassExW(&wc);
    const int rows = summary.channels;
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Recording", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
        900, 220 + rows * 18, nullptr, nullptr, instance, nullptr);
    wchar_t title[64];
    _snwprintf(title, 63, L"Recording %04d-%02d-%02d %02d:00", summary.year, summary.month, summary.day, summary.hour);
    title[63] = 0;
    SetWindowTextW(window, title);
    ShowWindow(window, show);
    UpdateWindow(window);
    MSG msg;
    // The loop ends when GetMessageW returns 0 for the WM_QUIT posted on WM_DESTROY, or -1 on
    // error.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}
