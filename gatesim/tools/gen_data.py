#!/usr/bin/env python3
"""Generates gatesim's demo data (a fictional market) in code page 950.

Run from anywhere: python3 gatesim/tools/gen_data.py [output dir]
The output (gatesim/data by default) is committed; rerunning gives the same bytes.

For benchmarks: python3 gatesim/tools/gen_data.py --bench-recommend N OUTPUT_DIR writes the
same data plus N generated stocks ("900001" ...) that broker 1020 alone recommends, each with
a reference price and no quotation. It never writes the default folder.
Every company, broker and person here is invented.
"""
import argparse
import hashlib
import os

DEFAULT_OUT = os.path.join(os.path.dirname(__file__), "..", "data")
OUT = DEFAULT_OUT


def cp(s):
    return s.encode("cp950")


def rpad(s, n):
    b = cp(s) if isinstance(s, str) else s
    if len(b) > n:
        raise ValueError(f"{s!r} longer than {n} bytes")
    return b + b" " * (n - len(b))


def lpad(s, n, fill=b"0"):
    b = cp(s) if isinstance(s, str) else s
    if len(b) > n:
        raise ValueError(f"{s!r} longer than {n} bytes")
    return fill * (n - len(b)) + b


def write(name, lines):
    with open(os.path.join(OUT, name), "wb") as f:
        for line in lines:
            f.write(line + b"\n")


# ---- stocks "017": code, industry, name, net value, listing date, progress code, foreign, currency
STOCKS = [
    ("6401", "24", "晨曦光電", "0018.42", "20261105", "A", "", "TWD"),
    ("6402", "22", "青嵐生技", "0012.05", "00000000", "", "", "TWD"),
    ("6403", "25", "遠航精密", "0021.77", "20270115", "B", "", "TWD"),
    ("6404", "28", "雲杉資訊", "0009.88", "00000000", "", "", "TWD"),
    ("6405", "24", "北極星半導體", "0034.10", "20261201", "A", "", "TWD"),
    ("6406", "20", "禾豐食品", "0015.60", "00000000", "", "", "TWD"),
    ("6407", "26", "藍灣航運", "0011.25", "00000000", "", "", "TWD"),
    ("6408", "22", "長青醫材", "0019.90", "20270301", "C", "", "TWD"),
    ("6409", "23", "星河能源", "0008.75", "00000000", "", "", "TWD"),
    ("6410", "28", "竹風軟體", "0013.33", "00000000", "", "", "TWD"),
    ("6411", "25", "銘鋒機械", "0024.01", "00000000", "", "", "TWD"),
    ("6412", "24", "澄光科技", "0017.48", "20261020", "A", "", "TWD"),
    ("6413", "27", "翠谷觀光", "0010.02", "00000000", "", "", "TWD"),
    ("6414", "21", "岳峰化工", "0014.66", "00000000", "", "", "TWD"),
    ("6415", "22", "安澤生醫", "0027.35", "00000000", "", "", "TWD"),
    ("6416", "28", "銀杏雲端", "0016.80", "20270210", "B", "", "TWD"),
    ("6417", "29", "嵐山文創", "0007.95", "00000000", "", "", "TWD"),
    ("6418", "24", "煦日電子", "0020.55", "00000000", "", "", "TWD"),
    ("6419", "25", "宏泰模具", "0012.90", "00000000", "", "", "TWD"),
    ("6420", "23", "綠湖環能", "0009.40", "00000000", "", "", "TWD"),
    ("6421", "26", "海鷗物流", "0013.70", "00000000", "", "", "TWD"),
    ("642201", "22", "恆安藥業", "0022.18", "20261115", "A", "", "TWD"),  # a six-character code
    ("6423", "28", "鯨躍數位", "0011.11", "00000000", "", "", "TWD"),
    ("6424", "20", "稻香農產", "0006.85", "00000000", "", "", "TWD"),
    ("T6425", "24", "凌霄光學", "0029.60", "00000000", "", "", "TWD"),  # a code beginning with T
    ("6426", "27", "松濤休閒", "0010.45", "00000000", "", "", "TWD"),
    ("6427", "25", "峻德工業", "0018.05", "00000000", "", "", "TWD"),
    ("6428", "28", "碧海網通", "0015.25", "00000000", "", "", "TWD"),
    ("6429", "24", "曜石材料", "0023.80", "00000000", "", "外", "USD"),
    ("6430", "22", "樺林生物", "0008.20", "00000000", "", "外", "JPY"),
]


def stock_lines():
    for code, ind, name, net, date, prog, foreign, cur in STOCKS:
        line = (rpad(code, 6) + rpad(ind, 2) + rpad(name, 16) + rpad(net, 7) + rpad(date, 8) +
                rpad(prog, 1) + b" " * 35 + rpad(foreign, 2) + rpad(cur, 3))
        assert len(line) == 80
        yield line


# ---- brokers "002": 5 unused, code (4), name (10), unused (1), fields A (10), B (3), C (10), D (5)
BROKERS = [
    ("1020", "晨星證券", "02", "27001234"), ("1030", "北辰證券", "02", "27112345"),
    ("1160", "嘉禾證券", "02", "23456789"), ("1200", "遠東綜合", "02", "25553366"),
    ("1360", "匯豐盛證券", "02", "28887766"), ("1480", "長榮證券", "07", "33445566"),
    ("2150", "大同證券", "04", "22334455"), ("5380", "新光明證券", "02", "29998877"),
    ("5850", "藍海證券", "02", "26665544"), ("5920", "金橋證券", "03", "31234567"),
    ("6110", "泰安證券", "02", "27776655"), ("6160", "中天證券", "04", "23332211"),
    ("7000", "元晟證券", "02", "25676789"), ("7790", "凱旋證券", "06", "21112233"),
    ("8150", "華泰聯合", "02", "23456000"), ("8450", "德勝證券", "05", "27778888"),
    ("8880", "國盛證券", "02", "26543210"), ("9100", "群峰證券", "02", "25001122"),
    ("9200", "富邑證券", "02", "27654321"), ("9600", "昇陽證券", "07", "35556677"),
    # 1020's branch, its own dealing broker ("T"), and two other firms' dealing brokers: 585T
    # recommends a stock, 920T none.
    ("1021", "晨星南京", "02", "27005678"), ("102T", "晨星自營", "02", "27001299"),
    ("585T", "藍海自營", "02", "26665599"), ("920T", "富邑自營", "02", "27654399"),
]


def broker_lines():
    for i, (code, name, area, phone) in enumerate(BROKERS):
        line = (b"B" + lpad(str(i + 1), 4) + rpad(code, 4) + rpad(name, 10) + b" " +
                rpad(area + phone, 10) + rpad("ZEL", 3) + rpad("H" + code, 10) +
                lpad(str(100 + i), 5))
        assert len(line) == 48
        yield line


# ---- recommending brokers "008": stock, broker, trader (10), area, phone, ext
TRADERS = ["林志遠", "黃雅婷", "吳建宏", "張美玲", "劉冠廷", "蔡佩珊", "許文彥", "鄭淑芬"]
RECOMMENDERS = ["1020", "1160", "5850", "9200", "7000", "1030"]


def recommend_lines():
    for i, s in enumerate(STOCKS):
        if i >= DEMO_STOCKS:  # generated for a benchmark: 1020 alone
            yield (rpad(s[0], 6) + rpad("1020", 4) + rpad(TRADERS[0], 10) + rpad("02", 3) +
                   rpad("27001234", 10) + lpad(str(i % 100000), 5))
            continue
        for j in range(1 + i % 2):
            broker = RECOMMENDERS[(i + j * 3) % len(RECOMMENDERS)]
            trader = TRADERS[(i + j) % len(TRADERS)]
            line = (rpad(s[0], 6) + rpad(broker, 4) + rpad(trader, 10) + rpad("02", 3) +
                    rpad("2700" + lpad(str(1000 + i * 7 + j), 4).decode(), 10) +
                    lpad(str(100 + i), 5))
            assert len(line) == 38
            yield line
    # A dealing broker that recommends (declarations to it take account 6666667).
    yield (rpad("6403", 6) + rpad("585T", 4) + rpad(TRADERS[3], 10) + rpad("02", 3) +
           rpad("26665599", 10) + lpad("999", 5))


# ---- warning stocks "019"
WARNINGS = [  # code, attention, raised qty, disposition, state, single, cumulative, ratio
    ("6404", True, 5000, False, 0, 0, 0, 0),
    ("6417", True, 10000, False, 0, 0, 0, 0),
    ("6409", False, 0, True, 1, 20000, 50000, 50),
    ("6424", True, 3000, True, 2, 10000, 30000, 100),
]


def warning_lines():
    names = {s[0]: s[2] for s in STOCKS}
    for code, att, qty, disp, state, single, cumulative, ratio in WARNINGS:
        line = (rpad(code, 6) + rpad(names[code], 16) + b" " * 14 + (b"1" if disp else b"0") +
                (b"1" if att else b"0") + lpad(str(qty), 5) + b" " * 15 + str(state).encode() +
                lpad(str(single), 9) + lpad(str(cumulative), 9) + lpad(str(ratio), 3))
        assert len(line) == 80
        yield line


# ---- bulletin "030": number, line kind, category, time, date, 8 blanks, reference, text (60)
BULLETIN = [
    (1, "01", "開始交易", "090000", "6405", ["北極星半導體自即日起於本市場開始交易",
                                         "推薦證券商：晨星證券、富邑證券"]),
    (2, "05", "推薦券商異動", "093000", "6412", ["澄光科技新增推薦證券商藍海證券",
                                           "異動自次一營業日起生效"]),
    (3, "11", "注意股票", "100000", "6404", ["雲杉資訊列為注意股票，報價數量提高至五千股"]),
    (4, "12", "處置股票", "103000", "6409", ["星河能源列為處置股票，預收款券五成",
                                         "處置期間自即日起十個營業日"]),
    (5, "99", "系統維護緊急公告", "140000", "0000", ["本日十六時三十分起進行系統維護",
                                             "維護期間暫停報表下載，造成不便敬請見諒"]),
]


def bulletin_lines(date):
    for number, cat, title, time, ref, texts in BULLETIN:
        rows = [("01", title)] + [("02", t) for t in texts]
        for kind, text in rows:
            line = (lpad(str(number), 4) + kind.encode() + lpad(cat, 2) + rpad(time, 6) +
                    rpad(date, 8) + b" " * 8 + rpad(ref, 4) + rpad(text, 60))
            assert len(line) == 94
            yield line


# ---- error table "001": key=text, key = status or function code + status
ERRORS = [
    ("0000", "成功"), ("0001", "尚無資料"), ("0002", "使用者無權限"), ("0003", "密碼錯誤"),
    ("0004", "帳號已停用"), ("0009", "系統忙碌，請稍後再試"),
    ("02020001", "程式版本過舊"), ("02020002", "券商代號無效"), ("02020003", "使用者代號或密碼錯誤"),
    ("02020004", "帳號已被停用"), ("05090001", "委託資料尚未產生"), ("05290001", "成交資料尚未產生"),
    ("05210001", "使用者檔案為空檔"), ("1001", "資訊伺服器無回應"), ("2001", "主機連線中斷"),
    # Refusals of a firm's quotation (P10, gatesim/src/market.h).
    ("08100201", "非本公司推薦之股票"), ("08100202", "報價資料格式錯誤"),
    ("08100203", "報價超出價格限制範圍"), ("08100204", "報價數量異動超過現有報價數量"),
    ("08100400", "使用者無報價權限"),
    # Refusals of an order, its change or deletion (O20, gatesim/src/orders.h).
    ("03200002", "使用者無委託權限"), ("03200030", "委託價格超過規定之價格範圍"),
    ("03200031", "委託券商非本公司"), ("03200032", "無此股票代號"),
    ("03200033", "投資人帳號檢查碼錯誤"), ("03200034", "委託單號重複"),
    ("03200035", "委託價格或數量超出範圍"), ("03200036", "無此委託"),
    ("03200037", "委託減少數量錯誤"), ("03200038", "委託序號重複"),
    ("05060002", "使用者無委託查詢權限"),
    # Refusals of a point-and-click trade (T02, gatesim/src/deal.h): "0402" + code only, never
    # a plain four-digit key, which the terminal's lookup would take first.
    ("04020411", "交易股數錯誤或少於累計委託量"), ("04020412", "委託單已不存在"),
    ("04020413", "非本公司推薦之股票"), ("04020414", "不可與本公司之委託成交"),
    ("04020415", "委託簿數量不足，請重新點選"), ("04020416", "交易編號重複"),
    # Refusals of a declaration (TD02, gatesim/src/histsvc.h).
    ("07020701", "非本公司推薦之股票"), ("07020702", "交易對象券商代號錯誤"),
    ("07020703", "客戶帳號錯誤"), ("07020704", "買賣別或中介註記錯誤"),
    ("07020705", "申報價格錯誤或超出價格限制範圍"), ("07020706", "申報數量錯誤"),
    ("07020707", "需兩方推薦之股票"), ("07020708", "由賣方推薦券商申報"),
    ("07020709", "使用者無申報權限"), ("07020710", "申報序號重複"),
    ("07020711", "申報資料格式錯誤"),
    ("01060005", "非申報上傳之檔案代碼"),
    # Verdicts of the declaration server: "9002" + code for order details, "9001" + code for
    # allocations (gatesim/src/declsvc.h).
    ("90024101", "申報資料長度錯誤"), ("90024102", "委託日期非申報日期"),
    ("90024103", "證券商代號與申報券商不符"), ("90024104", "查無此委託"),
    ("90024105", "委託資料與原委託不符"), ("90024106", "委託或受任人代號空白"),
    ("90024107", "委託或受任人代號錯誤"), ("90024108", "委託或受任人名稱空白"),
    ("90024109", "委託或受任人名稱含無效字元"), ("90024110", "同一委託重複申報"),
    ("90014201", "申報資料長度錯誤"), ("90014202", "申報資料格式錯誤"),
    ("90014203", "成交日期非申報日期"), ("90014204", "證券商代號與申報券商不符"),
    ("90014205", "查無此原始成交"), ("90014206", "委託序號或推薦證券商與原始成交不符"),
    ("90014207", "該筆成交已完成分配申報"), ("90014208", "分配投資人帳號錯誤"),
    ("90014210", "分配股數或金額與成交不符"), ("90014211", "非留存帳號"),
    ("90014212", "查無留存之成交"), ("90014213", "前一營業日不可申報留存"),
    ("90014214", "已申報留存"), ("90014215", "已申報留存之成交不可分配"),
    # Contact changes (Y02 "1002", Y04 "1004").
    ("10021011", "非本公司之證券商代號"), ("10021012", "電話欄位須為數字"),
    ("10041031", "非本公司推薦之股票"), ("10041032", "電話欄位須為數字"),
    # User changes (Y06 "1006").
    ("10060002", "無權限異動此使用者資料"), ("10060005", "使用者異動資料格式錯誤"),
    ("10060006", "查無此使用者"), ("10060007", "使用者代號重覆"),
    ("10060008", "電話號碼應為數字"), ("10060010", "虛擬交易員權限不可與其他權限混用"),
    ("10060011", "每家總分公司僅限一位主機連線使用者"), ("10060012", "新增使用者須設定密碼"),
    ("10060013", "券商不屬於本公司"),
]

CURRENCIES = [("CNY", "人民幣"), ("EUR", "歐元"), ("HKD", "港幣"), ("JPY", "日圓"), ("USD", "美元")]

# ---- users: broker, id, password, name, type, terminal, permission, first login, disabled,
#      user number, English last and first name, area, phone, extension
# Demo passwords only; the file keeps salted PBKDF2 hashes.
USERS = [
    ("1020", "DEALER01", "demo1234", "陳志明", "2", "1", 10, "N", "N", "00001", "CHEN", "CHIHMING", "02", "27001234", "101"),
    ("1020", "TRADER02", "demo2345", "林美華", "3", "2", 2, "N", "N", "00002", "LIN", "MEIHUA", "02", "27001234", "102"),
    ("1020", "BACK03", "demo3456", "王建國", "1", "3", 1, "N", "N", "00003", "WANG", "CHIENKUO", "02", "27001234", "103"),
    ("5850", "KEYIN01", "demo4567", "李淑惠", "1", "1", 16, "N", "N", "00011", "LEE", "SHUHUI", "02", "26665544", "201"),
    ("5850", "HOST01", "demo5678", "張家豪", "2", "2", 96, "N", "N", "00012", "CHANG", "CHIAHAO", "02", "26665544", "202"),
    ("9200", "ADMIN01", "demo6789", "黃志偉", "1", "1", 12, "N", "N", "00021", "HUANG", "CHIHWEI", "02", "27654321", "301"),
    ("9200", "NEWUSER", "demo7890", "吳佳穎", "2", "2", 2, "Y", "N", "00022", "WU", "CHIAYING", "02", "27654321", "302"),
    ("1160", "DECL01", "demo8901", "周俊傑", "1", "1", 9, "N", "N", "00031", "CHOU", "CHUNCHIEH", "02", "23456789", "401"),
    ("1160", "LOCKED01", "demo9012", "蔡宗翰", "1", "2", 2, "N", "Y", "00032", "TSAI", "TSUNGHAN", "02", "23456789", "402"),
    # A trader of 1020's branch 1021: the history windows offer the whole firm.
    ("1021", "TRADER21", "demo0123", "郭雅雯", "3", "4", 2, "N", "N", "00004", "KUO", "YAWEN", "02", "27005678", "104"),
]


def pw_hash(broker, user, password):
    salt = hashlib.sha256(f"gatesim demo salt/{broker}/{user}".encode()).digest()[:16]
    dk = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 4096, 32)
    return f"pbkdf2-sha256$4096${salt.hex()}${dk.hex()}"


def user_lines():
    yield cp("# broker|user id|password hash|name|user type|terminal code|permission|first login|"
             "disabled|user number|English last name|English first name|area|telephone|extension")
    for u in USERS:
        fields = [u[0], u[1], pw_hash(u[0], u[1], u[2])] + list(u[3:6]) + [str(u[6])] + list(u[7:])
        yield b"|".join(cp(f) for f in fields)


def daily_lines(date, kind):
    # A few plausible rows of the day: broker, order or trade number, stock, side, price,
    # quantity in shares, time.
    for i, s in enumerate(STOCKS[:6]):
        side = "B" if i % 2 == 0 else "S"
        price = f"{float(s[3]) * 1.1:07.2f}"
        yield (rpad(date, 8) + rpad("1020", 4) + rpad(kind + lpad(str(i + 1), 6).decode(), 7) +
               rpad(s[0], 6) + side.encode() + rpad(price, 7) + lpad(str((i + 1) * 1000), 8) +
               rpad(f"{9 + i:02d}{15 + i:02d}00", 6))


# ---- omnibus-account declarations (gatesim/src/declsvc.h) --------------------------------
# The demo day is DECL_TODAY, the previous business day DECL_PREV; gatesim moves lines of these
# dates to its business date and the weekday before it. The broker is DECL01's "1160"; a few
# lines of "1020" show that each broker gets only its own lines.
DECL_TODAY = "20270105"
DECL_PREV = "20270104"
DECL_BROKER = "1160"


def check_digit(broker, six):
    """The account check digit of a broker (gatesim/src/declsvc.h)."""
    def bd(c):
        if c.isdigit():
            return int(c)
        return ord(c) - ord("A") if c.isupper() else ord(c) - ord("a") + 1
    b = [bd(c) for c in broker]
    a = [int(c) for c in six]
    s = b[0] + a[0] + b[3] + a[3] + 3 * (b[1] + a[1] + a[4]) + 7 * (b[2] + a[2] + a[5])
    return str((10 - s % 10) % 10)


RETENTION = "995555" + check_digit(DECL_BROKER, "995555")  # "9955558" for broker 1160

ID_LETTER = {c: v for c, v in zip("ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                  [10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                   22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33])}


def personal_id(letter, digits8):
    """A personal ID: letter + 8 digits + the check digit."""
    v = ID_LETTER[letter]
    s = v // 10 + (v % 10) * 9 + sum(int(d) * w for d, w in zip(digits8, [8, 7, 6, 5, 4, 3, 2, 1]))
    return letter + digits8 + str((10 - s % 10) % 10)


def bad_id(good):
    return good[:-1] + str((int(good[-1]) + 1) % 10)


DEMO_STOCKS = len(STOCKS)  # stocks past these are generated for a benchmark
RECOMMENDERS_OF = {}
for _i, _s in enumerate(STOCKS):
    RECOMMENDERS_OF[_s[0]] = [RECOMMENDERS[(_i + _j * 3) % len(RECOMMENDERS)] for _j in range(1 + _i % 2)]


# Orders: account, stock, side, order number, shares, time, trustee code, trustee name
# (a trustee marks an order declared already). Trades: order number -> list of (original trade
# number, recommending broker or None for the stock's first, shares, price).
ORDERS_TODAY = [
    ("9800012", "6401", "B", "0100001", 5000, "09012000", "", ""),
    ("9800012", "6401", "B", "0100002", 3000, "09153000", "", ""),
    ("9800012", "6402", "S", "0100003", 2000, "09301500", "", ""),
    ("9800012", "6403", "B", "0100004", 4000, "10020000", personal_id("A", "12345678"), "林文雄"),
    ("9800029", "6401", "S", "0100005", 1000, "10154500", "", ""),
    ("9800029", "6404", "B", "0100006", 6000, "10300000", "", ""),
    ("9800029", "6406", "B", "0100007", 2500, "10451000", "", ""),
    ("9800029", "6406", "S", "0100008", 1500, "11003000", "", ""),
    ("9800035", "6405", "B", "0100009", 3000, "11152000", "12345675", "禾田投資股份有限公司"),
    ("9800035", "6407", "S", "0100010", 7000, "11304000", "", ""),
    ("9800035", "6408", "B", "0100011", 1000, "13051500", "", ""),
    ("9800035", "6410", "B", "0100012", 2000, "13200000", "", ""),
    (RETENTION, "6405", "B", "0100013", 4000, "13351000", "", ""),
    (RETENTION, "6409", "S", "0100014", 2000, "13450000", "", ""),
    ("9800012", "6411", "B", "0100015", 3000, "09450000", "", ""),
    ("9800029", "6412", "S", "0100016", 1000, "09550000", "", ""),
    ("9800035", "6413", "B", "0100017", 2000, "10050000", "", ""),
]
TRADES_TODAY = {
    "0100001": [("0200001", 0, 3000, "18.50"), ("0200002", 1, 2000, "18.60")],
    "0100002": [("0200003", 0, 3000, "18.40")],
    "0100003": [("0200004", 0, 1200, "12.10"), ("0200020", 1, 800, "12.10")],
    "0100004": [("0200005", 0, 4000, "21.80")],
    "0100005": [("0200006", 1, 1000, "18.70")],
    "0100006": [("0200007", 0, 6000, "9.90")],
    "0100007": [("0200008", 0, 1500, "15.60"), ("0200021", 1, 1000, "15.50")],
    "0100008": [("0200009", 0, 1500, "15.70")],
    "0100009": [("0200010", 0, 2000, "34.10"), ("0200011", 1, 1000, "34.20")],
    "0100010": [("0200012", 0, 7000, "11.25")],
    "0100011": [("0200013", 0, 1000, "19.90")],
    "0100012": [("0200014", 0, 2000, "13.35")],
    "0100013": [("0200015", 0, 4000, "34.00")],
    "0100014": [("0200016", 0, 2000, "8.75")],
    # Rows a user cannot declare: each fails one of the terminal's entry checks when it is
    # ticked (a blank recommending broker, an order number of zeros, an original trade number
    # with a blank), in stocks of their own so that the other groups can still add up.
    "0100015": [("0200017", None, 3000, "24.00")],
    "0100016": [("0200018", 0, 1000, "17.50")],
    "0100017": [("02 0019", 0, 2000, "10.00")],
}
# The order number a trade line carries when it differs from its order's (the zero row).
TRADE_ORDER_NO = {"0200018": "0000000"}
# Declared before the demo starts: both trades of order 0100004's group are allocated, and
# the retention account's 6405 buy trades are retained.
COMPLETED_TODAY = [
    # original trade number, investor account, shares, new trade number
    ("0200005", "1234567", 2500, "7000001"),
    ("0200005", "2345678", 1500, "7000002"),
]
RETAINED_TODAY = [(RETENTION, "6405", "B")]

ORDERS_PREV = [
    ("9800012", "6401", "B", "0090001", 2000, "09100000", "", ""),
    ("9800012", "6402", "B", "0090002", 1000, "09200000", personal_id("B", "23456789"), "陳美玲"),
    ("9800029", "6404", "S", "0090003", 3000, "10100000", "", ""),
    ("9800035", "6407", "B", "0090004", 5000, "11000000", "", ""),
    ("9800035", "6408", "S", "0090005", 1000, "13000000", "", ""),
]
TRADES_PREV = {
    "0090001": [("0190001", 0, 2000, "18.20")],
    "0090002": [("0190002", 0, 1000, "12.00")],
    "0090003": [("0190003", 0, 3000, "9.80")],
    "0090004": [("0190004", 0, 3000, "11.20"), ("0190005", 0, 2000, "11.30")],
    "0090005": [("0190006", 0, 1000, "19.80")],
}
COMPLETED_PREV = [("0190002", "3456789", 1000, "7000001")]

OTHER_BROKER_ORDERS = [("1020", "9700016", "6401", "B", "0300001", 1000, "09050000")]


def price4(p):
    whole, frac = p.split(".")
    return int(whole) * 10000 + int(frac.ljust(4, "0"))


def order_line(date, broker, o):
    account, stock, side, no, shares, time, tcode, tname = o
    line = (rpad(date, 8) + rpad(broker, 4) + rpad(account, 7) + rpad(stock, 6) + cp(side) +
            rpad(no, 7) + lpad(str(shares), 8) + rpad(time, 8) + rpad(tcode, 10) + rpad(tname, 20) +
            b" " * 39)
    assert len(line) == 118
    return line


def trade_rows(date, orders, trades):
    rows = []
    for o in orders:
        account, stock, side, no = o[0], o[1], o[2], o[3]
        for tno, rec, shares, price in trades.get(no, []):
            broker_rec = "    " if rec is None else RECOMMENDERS_OF[stock][rec % len(RECOMMENDERS_OF[stock])]
            rows.append(dict(date=date, account=account, stock=stock, side=side, tno=tno,
                             ono=TRADE_ORDER_NO.get(tno, no), rec=broker_rec, shares=shares,
                             price=price4(price)))
    return rows


def trade_line(t, broker=DECL_BROKER):
    line = (rpad(t["date"], 8) + rpad(broker, 4) + rpad(t["account"], 7) + rpad(t["stock"], 6) +
            cp(t["side"]) + rpad(t["tno"], 7) + rpad(t["ono"], 7) + rpad(t["rec"], 4) +
            lpad(str(t["shares"]), 8) + lpad(str(t["price"]), 9))
    assert len(line) == 61
    return line


def alloc_line(t, investor, shares, amount=None):
    """An allocation line (98) of trade t; amount in units of 1/10000."""
    if amount is None:
        amount = shares * t["price"]
    line = (rpad(t["date"], 8) + rpad(DECL_BROKER, 4) + rpad(t["account"], 7) + rpad(t["stock"], 6) +
            cp(t["side"]) + rpad(t["tno"], 7) + rpad(t["ono"], 7) + rpad(t["rec"], 4) +
            lpad(investor, 7) + lpad(str(shares), 8) + lpad(str(amount), 16) + b" " + b" " * 22)
    assert len(line) == 98
    return line


def retention_line(date, account, stock, side):
    line = (rpad(date, 8) + rpad(DECL_BROKER, 4) + rpad(account, 7) + rpad(stock, 6) + cp(side) +
            b"0" * 7 + b"0" * 7 + b" " * 4 + b"0" * 7 + b"0" * 8 + b"0" * 16 + b"R" + b" " * 22)
    assert len(line) == 98
    return line


def completed_lines(trades, allocations, retained, date):
    by_no = {t["tno"]: t for t in trades}
    for tno, investor, shares, new_no in allocations:
        t = by_no[tno]
        amount = shares * t["price"]
        line = alloc_line(t, investor, shares, amount)[:75] + rpad(new_no, 7) + lpad(str(t["price"]), 9) + b" "
        yield line + b" " * (111 - len(line))
    for account, stock, side in retained:
        line = retention_line(date, account, stock, side)[:75] + b"0" * 7 + b"0" * 9 + b"R"
        yield line + b" " * (111 - len(line))


def write_crlf(name, lines):
    with open(os.path.join(OUT, name), "wb") as f:
        for line in lines:
            f.write(line + b"\r\n")


def declaration_data():
    today_trades = trade_rows(DECL_TODAY, ORDERS_TODAY, TRADES_TODAY)
    prev_trades = trade_rows(DECL_PREV, ORDERS_PREV, TRADES_PREV)
    other = [order_line(DECL_TODAY, b, o[1:] + ("", "")) for o in OTHER_BROKER_ORDERS for b in [o[0]]]
    write("mirelordqry", [order_line(DECL_TODAY, DECL_BROKER, o) for o in ORDERS_TODAY] + other)
    write("mirelordqry2", [order_line(DECL_PREV, DECL_BROKER, o) for o in ORDERS_PREV])
    other_trade = dict(date=DECL_TODAY, account="9700016", stock="6401", side="B", tno="0300001",
                       ono="0300001", rec=RECOMMENDERS_OF["6401"][0], shares=1000, price=price4("18.50"))
    write("mireltrdqry", [trade_line(t) for t in today_trades] + [trade_line(other_trade, "1020")])
    write("mireltrdqry2", [trade_line(t) for t in prev_trades])
    write("mirelalcqry", completed_lines(today_trades, COMPLETED_TODAY, RETAINED_TODAY, DECL_TODAY))
    write("mirelalcqry2", completed_lines(prev_trades, COMPLETED_PREV, [], DECL_PREV))

    # Prepared import files of the demo day (for gatesim --business-date 20270105), CRLF ends
    # as a user's editor writes them. Every line passes the terminal's checks; the server
    # refuses the ones marked.
    os.makedirs(os.path.join(OUT, "samples"), exist_ok=True)
    by_no = {o[3]: o for o in ORDERS_TODAY}

    def with_trustee(ono, code, name, **change):
        o = list(by_no[ono])
        o[6], o[7] = code, name
        if "shares" in change:
            o[4] = change["shares"]
        if "no" in change:
            o[3] = change["no"]
        return order_line(DECL_TODAY, DECL_BROKER, tuple(o))

    write_crlf("samples/order_today.txt", [
        with_trustee("0100001", personal_id("A", "12345678"), "林文雄"),              # accepted
        with_trustee("0100002", personal_id("F", "22345671"), "黃淑貞"),              # accepted
        with_trustee("0100003", "24567890", "青松投資有限公司"),                      # accepted
        with_trustee("0100005", bad_id(personal_id("C", "13572468")), "吳明哲"),      # 4107
        with_trustee("0100006", personal_id("D", "24681357"), ""),                   # 4108
        with_trustee("0100007", personal_id("E", "11223344"), "許雅雯", shares=9000),  # 4105
        with_trustee("0100001", "", "", no="0109999"),                              # 4104
        with_trustee("0100008", "", "周志豪"),                                        # 4106
    ])
    good = with_trustee("0100010", personal_id("G", "10203040"), "鄭家豪")
    write_crlf("samples/order_bad_length.txt", [good, good[:-1] + b"  "])  # line 2: 119 bytes

    t = {x["tno"]: x for x in today_trades}
    write_crlf("samples/alloc_today.txt", [
        # 9800012 6401 B: trades 0200001-0200003, 8000 shares: accepted
        alloc_line(t["0200001"], "1111111", 2000), alloc_line(t["0200001"], "1111128", 1000),
        alloc_line(t["0200002"], "1111111", 2000), alloc_line(t["0200003"], "1111135", 3000),
        # 9800012 6402 S: 2000 shares traded in two trades, 1500 of the first allocated: 4210
        alloc_line(t["0200004"], "1111142", 1500),
        # 9800029 6404 B: the wrong original trade number: 4205
        alloc_line(dict(t["0200007"], tno="0209999"), "1111159", 6000),
        # 9800012 6403 B: declared already: 4207
        alloc_line(t["0200005"], "1111166", 4000),
        # retention of the retention account's 6409 S: accepted
        retention_line(DECL_TODAY, RETENTION, "6409", "S"),
        # retention of its 6430 S, a trade that does not exist: 4212
        retention_line(DECL_TODAY, RETENTION, "6430", "S"),
        # 9800035 6407 S allocated to the omnibus account itself: 4208
        alloc_line(t["0200012"], "9800035", 7000),
    ])
    bad = alloc_line(t["0200008"], "1111173", 1500, 1500 * t["0200008"]["price"] + 50)
    write_crlf("samples/alloc_bad_amount.txt", [alloc_line(t["0200009"], "1111180", 1500), bad])


# ---- the market of the demo day (gatesim/src/market.h). Prices are whole cents here.
NO_MARKET = "6430"  # no quotation, no trade, no previous-day average
DEMO_FIRM = "1020"


def tick(cents):
    return 5 if cents >= 1000 else 1


def ptext(cents):
    return f"{cents // 100:04d}.{cents % 100:02d}".encode()


def reference(code):
    """Previous day's average in cents, on the price tick (0: none)."""
    if code == NO_MARKET:
        return 0
    s = next(x for x in STOCKS if x[0] == code)
    cents = round(float(s[3]) * 100)
    return cents - cents % tick(cents)


# 1020's own quotations: (bid shares, ask shares); None = never quoted on that side, 0 = withdrawn
# (its last price kept). Stocks of 1020 missing here have no quotation of 1020 at all: it quotes
# four of its ten stocks, so that the quotation windows have stocks to start quoting.
DEMO_QUOTES = {
    "6410": (500, 6000), "6416": (4000, 800), "642201": (7000, 7000), "T6425": (2000, 2000),
}


def market_quotes():
    for i, s in enumerate(STOCKS):
        code = s[0]
        if code == NO_MARKET:
            continue
        ref = reference(code)
        for j, broker in enumerate(RECOMMENDERS_OF[code]):
            bid_qty, ask_qty = (5000 + 1000 * ((i + j) % 4), 4000 + 1000 * ((i + 2 * j) % 5))
            trader = ""
            if broker == DEMO_FIRM:
                if code not in DEMO_QUOTES:
                    continue
                bid_qty, ask_qty = DEMO_QUOTES[code]
                trader = "DEALER01"
            bid = ref - tick(ref) * (1 + j)
            ask = ref + tick(ref) * (1 + (i + j) % 2)
            bid_part = b" " * 15 if bid_qty is None else ptext(bid) + lpad(str(bid_qty), 8)
            ask_part = b" " * 15 if ask_qty is None else ptext(ask) + lpad(str(ask_qty), 8)
            line = (rpad(broker, 4) + rpad(code, 6) + bid_part + ask_part +
                    rpad(f"{8 + j:02d}{30 + i:02d}00", 6) + rpad(trader, 10))
            assert len(line) == 56
            yield line


# Other brokers' orders: broker, stock, side ("1" buy, "2" sell), ticks from the reference
# (below it for buys, above for sells: they never reach a quotation), shares, time, trader,
# account, and optionally the market sequence number the order keeps (others are numbered in
# file order around it). Mostly in 1020's stocks, with ties at equal prices.
MARKET_ORDERS = [
    ("5380", "6401", "1", 3, 2000, "090105", "T5380A", "0012345"),
    ("2150", "6401", "1", 3, 1000, "090230", "T2150A", "0023456"),  # tie with the one above
    ("8150", "6401", "1", 5, 3000, "090410", "T8150A", "0034567"),
    ("6110", "6401", "2", 3, 2000, "090520", "T6110A", "0045678"),
    ("9100", "6401", "2", 3, 500, "090640", "T9100A", "0056789"),  # odd shares, tie
    ("5380", "6404", "1", 4, 4000, "091010", "T5380A", "0012345"),
    ("8880", "6404", "2", 4, 2000, "091120", "T8880A", "0067890"),
    ("2150", "6407", "1", 3, 1000, "091500", "T2150A", "0023456"),
    ("1200", "6407", "1", 3, 2000, "091630", "T1200A", "0078901"),
    ("1360", "6410", "2", 3, 3000, "092000", "T1360A", "0089012"),
    ("1480", "6413", "1", 3, 1000, "092510", "T1480A", "0090123"),
    ("1480", "6413", "2", 4, 1000, "092620", "T1480A", "0090123"),
    ("6160", "6416", "1", 4, 2000, "093000", "T6160A", "0101234"),
    ("7790", "6419", "2", 4, 3000, "093500", "T7790A", "0112345"),
    ("8450", "642201", "1", 3, 5000, "094000", "T8450A", "0123456"),
    ("8450", "642201", "1", 3, 1000, "094100", "T8450A", "0123456"),  # tie, same broker
    ("9600", "T6425", "2", 3, 2000, "094500", "T9600A", "0134567"),
    ("5920", "6428", "1", 4, 1000, "095000", "T5920A", "0145678"),
    ("5920", "6402", "1", 4, 2000, "095500", "T5920A", "0145678"),
    ("8150", "6405", "2", 4, 1000, "100000", "T8150A", "0034567"),
    # 6401's asks further out, several ranks: 20.00 #0000010 listed before 20.00 #0000005,
    # which the book shows first (equal prices by market sequence number), then 21.00.
    ("7790", "6401", "2", 32, 3000, "095800", "T7790A", "0112345", 10),
    ("5920", "6401", "2", 32, 2000, "094000", "T5920A", "0145678", 5),
    ("1360", "6401", "2", 52, 1000, "100500", "T1360A", "0089012"),
    ("1200", "6401", "1", 8, 2000, "100600", "T1200A", "0078901"),
    # A 1020 bid of 3000 shares at 22.25 (the U05 sample) takes all of it.
    ("5380", "642201", "2", 2, 3000, "101500", "T5380A", "0012345"),
    # 1020's own open orders (the order list's first query shows them), with the trader's
    # user number after the account; order numbers 10001 .. 10004 in this order.
    ("1020", "6401", "1", 4, 2000, "093100", "DEALER01", "0123458"),
    ("1020", "6404", "2", 5, 3000, "093200", "DEALER01", "0123458"),
    ("1020", "6413", "1", 2, 1500, "093300", "TRADER02", "0234567"),
    ("1020", "6416", "2", 6, 5000, "093400", "DEALER01", "0345676"),
]
USER_NUMBERS = {u[1]: u[9] for u in USERS}


def market_orders():
    for broker, code, side, ticks, shares, time, trader, account, *seq in MARKET_ORDERS:
        ref = reference(code)
        price = ref - ticks * tick(ref) if side == "1" else ref + ticks * tick(ref)
        assert broker != DEMO_FIRM or account[6] == check_digit(broker, account[:6]), account
        line = (rpad(broker, 4) + rpad(code, 6) + side.encode() + ptext(price) +
                lpad(str(shares), 8) + rpad(time, 6) + rpad(trader, 10) + rpad(account, 7))
        assert len(line) == 49
        if trader in USER_NUMBERS:
            line += USER_NUMBERS[trader].encode()
        if seq:
            line = rpad(line, 54) + lpad(str(seq[0]), 7)
        yield line


# Trades of the day: kind, stock, ticks from the reference, shares, time, buyer, seller,
# buying trader, selling trader. 1020 on both sides in kinds 1, 2, 4, 5 and 6.
MARKET_TRADES = [
    ("4", "6401", 0, 2000, "090300", "1020", "5380", "DEALER01", "T5380A"),
    ("5", "6401", 1, 1000, "090700", "2150", "1020", "T2150A", "DEALER01"),
    ("1", "6404", -1, 3000, "091500", "1020", "8150", "TRADER02", "T8150A"),
    ("1", "6407", 1, 1000, "092000", "6110", "1020", "T6110A", "TRADER02"),
    ("2", "6410", 0, 5000, "100000", "1020", "9100", "DEALER01", "T9100A"),
    ("6", "6413", 2, 2000, "103000", "8880", "1020", "T8880A", "DEALER01"),
    ("5", "6416", -1, 1000, "104500", "1020", "6160", "DEALER01", "T6160A"),
    ("4", "642201", 1, 4000, "110000", "7790", "1020", "T7790A", "DEALER01"),
    ("4", "6402", 0, 2000, "093000", "1160", "1200", "", "T1200A"),
    ("5", "6403", 1, 1000, "094000", "1360", "5850", "T1360A", ""),
]


def market_trades():
    for kind, code, ticks, shares, time, buyer, seller, btrader, strader in MARKET_TRADES:
        ref = reference(code)
        line = (kind.encode() + rpad(code, 6) + ptext(ref + ticks * tick(ref)) +
                lpad(str(shares), 8) + rpad(time, 6) + rpad(buyer, 4) + rpad(seller, 4) +
                rpad(btrader, 10) + rpad(strader, 10))
        assert len(line) == 56
        yield line


# The day's history of orders and trades (gatesim/src/market.cpp, "mkthist"): orders of 1020,
# its branch 1021 and 5850 through every status, their trades of every kind with both legs,
# a stock in another currency, and declarations. Dated HIST_DAY: gatesim takes them as its
# business day, whatever date that is.
HIST_DAY = "20270105"
# (market seq, broker, stock, order number, account, side, ticks, trader number, events)
# events: (status, shares, time); status "1" new, "3" reduced, "4" deleted, "5"/"6" traded.
HIST_ORDERS = [
    (500001, "1020", "6401", "10101", "0123458", "1", 0, "00001",
     [("1", 3000, "090500"), ("5", 1000, "091000"), ("6", 2000, "093000")]),
    (500002, "1020", "6404", "20101", "0234567", "2", 1, "00002",
     [("1", 2000, "091500"), ("3", 1000, "094000"), ("4", 1000, "100000")]),
    (500003, "1021", "6410", "40101", "0345676", "1", 0, "00004",
     [("1", 1000, "101500"), ("6", 1000, "102000")]),
    (500004, "1020", "6429", "10102", "0123458", "1", 0, "00001",
     [("1", 1000, "110000"), ("6", 1000, "110500")]),
    (500005, "1020", "6413", "10103", "0345676", "2", 2, "00001",
     [("1", 1500, "123000")]),
    (500006, "5850", "6402", "10101", "0456785", "1", -1, "00011",
     [("1", 2000, "093000"), ("5", 1000, "100000"), ("4", 1000, "120000")]),
    (500007, "5850", "6405", "10102", "0456785", "2", 1, "00011",
     [("1", 1000, "130000"), ("6", 1000, "132500")]),
]
# (number, kind, stock, ticks, shares, time (8), buy leg, sell leg); a leg is (broker, user,
# account, order seq). Declarations (kinds "2" and "6") carry the declaration number.
HIST_TRADES = [
    (500001, "5", "6401", 0, 1000, "09100012", ("1020", "DEALER01", "0123458", 500001),
     ("5380", "T5380A", "0012345", 0)),
    (500002, "5", "6401", 0, 2000, "09300045", ("1020", "DEALER01", "0123458", 500001),
     ("9100", "T9100A", "0056789", 0)),
    (500003, "1", "6410", 0, 1000, "10200000", ("1021", "TRADER21", "0345676", 500003),
     ("6110", "T6110A", "0045678", 0)),
    (500004, "5", "6429", 0, 1000, "11050033", ("1020", "DEALER01", "0123458", 500004),
     ("8150", "T8150A", "0034567", 0)),
    (500005, "4", "6410", 1, 2000, "11300000", ("1360", "T1360A", "0089012", 0),
     ("1020", "DEALER01", "0000000", 500101)),
    (500006, "1", "6402", -1, 1000, "10000050", ("5850", "KEYIN01", "0456785", 500006),
     ("1200", "T1200A", "0078901", 0)),
    (500007, "1", "6405", 1, 1000, "13250000", ("2150", "T2150A", "0023456", 0),
     ("5850", "KEYIN01", "0456785", 500007)),
    (500008, "4", "6403", 0, 3000, "12000000", ("5850", "HOST01", "0000000", 500102),
     ("6160", "T6160A", "0101234", 0)),
    (8000001, "2", "6410", 0, 5000, "10000000",
     ("1020", "DEALER01", "123456" + check_digit("9100", "123456"), 0),
     ("9100", "", "123456" + check_digit("9100", "123456"), 0)),
    (8000002, "6", "6416", -1, 2000, "10300000",
     ("6110", "", "234567" + check_digit("6110", "234567"), 0),
     ("1020", "DEALER01", "234567" + check_digit("6110", "234567"), 0)),
    (8000003, "2", "6403", 0, 1000, "11000000",
     ("5850", "HOST01", "345678" + check_digit("1020", "345678"), 0),
     ("1020", "", "345678" + check_digit("1020", "345678"), 0)),
]


def hist_lines():
    def price(code, ticks):
        ref = reference(code) or 1000
        return (ptext(ref + ticks * tick(ref))).decode()
    out = []
    for seq, broker, code, no, account, side, ticks, trader_no, events in HIST_ORDERS:
        unit = "1" if events[0][1] % 1000 == 0 else "2"
        for status, shares, time in events:
            out.append("|".join(["O", HIST_DAY, f"{seq:07d}", broker, code, no, account, unit,
                                 side, price(code, ticks), str(shares), trader_no, status, time]))
    for no, kind, code, ticks, shares, time, buy, sell in HIST_TRADES:
        legs = []
        for b, u, a, s in (buy, sell):
            legs += [b, u, a, f"{s:07d}"]
        out.append("|".join(["T", HIST_DAY, f"{no:07d}", kind, code, price(code, ticks),
                             str(shares), time] + legs))
    # A line of another day: never part of the business day.
    out.append("|".join(["O", "20270104", "0500099", "1020", "6401", "10199", "0123458", "1",
                         "1", price("6401", 0), "1000", "00001", "1", "090000"]))
    return [cp(l) for l in out]


def u05_sample():
    """Short quote records of the sheet's import U05 (README "Demo data")."""
    def rec(code, side, cents, shares):
        line = rpad(code, 6) + side.encode() + lpad(str(cents), 6) + lpad(str(shares), 10)
        assert len(line) == 23
        return line
    ref = reference
    return [
        rec("6401", "B", ref("6401") - 2 * tick(ref("6401")), 5000),
        rec("6401", "S", ref("6401") + 2 * tick(ref("6401")), 5000),
        rec("6410", "B", ref("6410") - tick(ref("6410")), 3000),
        rec("642201", "B", ref("642201") + 2 * tick(ref("642201")), 3000),  # trades in full
        rec("642201", "S", ref("642201") + 5 * tick(ref("642201")), 7000),  # keeps bid < ask
        rec("T6425", "S", ref("T6425") + tick(ref("T6425")), 2500),
        rec("6404", "B", 3 * ref("6404"), 2000),  # above twice the reference: 0203
    ]


def u07_line(op, account, code, side, price, shares, broker=DEMO_FIRM, seq=b"", user=b""):
    """A batch order line of 49 bytes (the terminal's import "U07"/"U08")."""
    line = (rpad(seq, 7) if isinstance(seq, str) else seq.ljust(7)) + op.encode() + \
        (account if isinstance(account, bytes) else account.encode()) + rpad(code, 6) + \
        side.encode() + (price if isinstance(price, bytes) else price.encode()) + \
        (shares if isinstance(shares, bytes) else shares.encode()) + rpad(broker, 4) + \
        (user.ljust(8) if isinstance(user, bytes) else rpad(user, 8))
    assert len(line) == 49, line
    return line


def u07_samples():
    """samples/U07: accepted new orders of 1020, the first trading at once against 9200's ask
    (1020's own lower ask is passed over), the last refused with "0030" (above twice the
    reference price). samples/U07_bad: a good line, then one malformed line of each kind, the
    last without its line end (README "Orders")."""
    good = [
        u07_line("A", "0123458", "6410", "1", "0013.40", "00010000", user="BATCH001"),
        u07_line("A", "0123458", "6401", "1", "0018.10", "00002000", user="BATCH002"),
        u07_line("A", "0234567", "6413", "2", "0010.20", "00001500", user="BATCH003"),
        u07_line("A", "0345676", "6416", "1", "0016.60", "00000500", user="BATCH004"),
        u07_line("A", "0123458", "6404", "1", "0030.00", "00001000", user="BATCH005"),
    ]
    write_crlf("samples/U07", good)
    bad = [
        good[1],                                                                  # 1 good
        u07_line("A", "0123458", "6401", "1", "0018.1x", "00002000"),             # 2 price
        u07_line("A", "0123458", "6401", "1", "0018.10", "0000200A"),             # 3 quantity
        u07_line("A", "0123458", "6401", "1", "0000.00", "00002000"),             # 4 zero price
        u07_line("A", "0123458", "6401", "1", "0018.10", "00000000"),             # 5 zero shares
        u07_line("A", "0123458", "6401", "1", "018.105", "00002000"),             # 6 3 decimals
        u07_line("X", "0123458", "6401", "1", "0018.10", "00002000"),             # 7 operation
        u07_line("A", "0123458", "6401", "5", "0018.10", "00002000"),             # 8 side
        u07_line("A", "0123458", "6401", "1", "0018.10", "00002000", "1030"),     # 9 other firm
        u07_line("A", "0123458", "9999", "1", "0018.10", "00002000"),             # 10 stock
        u07_line("A", "0123458", "6401", "1", "0018.10", "00002000", seq="0000001"),  # 11 seq
        u07_line("A", "0123457", "6401", "1", "0018.10", "00002000"),             # 12 account
        u07_line("U", "0123458", "6401", "1", "0018.10", "00001000", seq="9999999"),  # 13 no row
        u07_line("D", "0123458", "6401", "1", "0018.10", "00002000", seq="9999998"),  # 14 no row
        u07_line("A", "0123458", "6401", "1", "0018.10", "00002000", user=b"\xff\xff" + b" " * 6),
    ]                                                                             # 15 bad CP950
    with open(os.path.join(OUT, "samples/U07_bad"), "wb") as f:
        for line in bad:
            f.write(line + b"\r\n")
        f.write(good[3])                                                          # 16 no line end


def market_data():
    write("mktprice", (rpad(s[0], 6) + (ptext(reference(s[0])) if reference(s[0]) else b" " * 7)
                       for s in STOCKS))
    write("mktquote", market_quotes())
    write("mktorder", market_orders())
    write("mkttrade", market_trades())
    write("mkthist", hist_lines())
    if len(STOCKS) == DEMO_STOCKS:
        write_crlf("samples/U05", u05_sample())
        u07_samples()


CATALOG = [
    ("001", "error.tbl", "error table"),
    ("002", "002", "brokers"),
    ("008", "008", "recommending brokers"),
    ("017", "017", "stocks"),
    ("018", "DollarName", "currency names"),
    ("019", "019", "warning stocks"),
    ("030", "030", "bulletin"),
    ("051", "DailyOrders.dat", "daily orders (answer 0509)"),
    ("999", "-", "file channel heartbeat: never any data"),
]


def bench_stocks(n):
    """n generated stocks for a benchmark, recommended by 1020 alone."""
    return [(f"9{k:05d}", "28", f"測試{k:05d}", f"{10 + k % 90:04d}.{k % 100:02d}", "00000000",
             "", "", "TWD") for k in range(1, n + 1)]


def main():
    global OUT
    ap = argparse.ArgumentParser(description="gatesim's demo data")
    ap.add_argument("out", nargs="?", help="output folder (default gatesim/data)")
    ap.add_argument("--bench-recommend", type=int, default=0, metavar="N",
                    help="also N generated stocks that 1020 recommends (needs an output folder)")
    args = ap.parse_args()
    if args.bench_recommend and not args.out:
        ap.error("--bench-recommend writes only to an output folder of its own")
    if args.bench_recommend < 0 or args.bench_recommend > 99999:
        ap.error("--bench-recommend takes 0 .. 99999")
    OUT = args.out or DEFAULT_OUT
    if args.bench_recommend:
        STOCKS.extend(bench_stocks(args.bench_recommend))
        for code, *_ in STOCKS[DEMO_STOCKS:]:
            RECOMMENDERS_OF[code] = [DEMO_FIRM]
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(os.path.join(OUT, "samples"), exist_ok=True)
    date = "20270104"
    write("017", stock_lines())
    write("002", broker_lines())
    write("008", recommend_lines())
    write("019", warning_lines())
    write("030", bulletin_lines(date))
    write("error.tbl", (cp(k + "=" + v) for k, v in ERRORS))
    write("DollarName", (cp(k + "=" + v) for k, v in CURRENCIES))
    write("users.txt", user_lines())
    write("DailyOrders.dat", daily_lines(date, "O"))
    lines = [b"# gatesim file catalogue: <file code> <file in this folder>, \"-\" = never any data",
             b"# (generated by gatesim/tools/gen_data.py). \"034\", the trader list, is built",
             b"# from users.txt when gatesim starts; \"036\", the market data, and \"052\", the",
             b"# day's trade details, by the market (mktprice, mktquote, mktorder, mkttrade)."]
    for code, name, what in CATALOG:
        lines.append(cp(f"{code} {name:<16} # {what}"))
    write("catalog.txt", lines)
    declaration_data()
    market_data()


if __name__ == "__main__":
    main()
