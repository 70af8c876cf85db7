"""ZIP archives whose names are stored in an OEM code page, as DOS and
Windows write them: the MS-DOS host (0), no UTF-8 flag, no Unicode path
field. Python's zipfile encodes a name as UTF-8 (with the flag) when it is
not ASCII; here its encoder is made to store the code page's bytes.

  oem_zip.py DIR            writes DIR/oem-PAGE.zip for every page below
  oem_zip.py --names PAGE   prints the names of oem-PAGE.zip, one a line
  oem_zip.py --write FILE PAGE NAME...   writes FILE with those names
"""
import sys
import zipfile

NAMES = {
    437: ['Bücher/', 'Bücher/Übung 1.txt', 'Straße.txt', 'Señor Müller.txt'],
    850: ['Ærøskøbing/', 'Ærøskøbing/façade.txt', 'Øl og smørrebrød.txt', 'Señora Müller.txt'],
    852: ['Dokumenty/', 'Dokumenty/Zażółć gęślą jaźń.txt', 'Łódź.txt', 'Żółw.txt'],
    866: ['Документы/', 'Документы/отчёт за май.txt', 'фото.jpg', 'тест.txt'],
    932: ['資料/', '資料/会議録.txt', 'テスト.txt', '表.txt'],
    936: ['文档/', '文档/报告.txt', '中文.txt'],
    949: ['문서/', '문서/보고서.txt', '한국어.txt'],
    950: ['文件/', '文件/報告.txt', '繁體中文.txt'],
    # UTF-8, which some Windows programs store without its flag
    65001: ['Fotos/', 'Fotos/Grüße aus Köln.jpg', 'Привет.txt', '日本語.txt'],
}


class OemInfo(zipfile.ZipInfo):
    page = 437

    def _encodeFilenameFlags(self):
        return self.filename.encode('cp%d' % self.page), self.flag_bits


def write(path, page, names):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name in names:
            info = OemInfo(name, date_time=(2024, 3, 5, 10, 20, 30))
            info.page = page
            info.create_system = 0
            info.external_attr = 0x10 if name.endswith('/') else 0x20
            z.writestr(info, b'' if name.endswith('/') else ('%s\n' % name).encode('utf-8'))


if __name__ == '__main__':
    if sys.argv[1] == '--names':
        print('\n'.join(NAMES[int(sys.argv[2])]))
    elif sys.argv[1] == '--write':
        write(sys.argv[2], int(sys.argv[3]), sys.argv[4:])
    else:
        for page, names in NAMES.items():
            write('%s/oem-%d.zip' % (sys.argv[1], page), page, names)
