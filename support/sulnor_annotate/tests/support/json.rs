//! A small JSON reader for the compiler's and cargo's machine-readable output,
//! and a writer for the requests the tests send.
//!
//! Reading handles nesting with an explicit stack, so deep input cannot
//! overflow the thread's stack; the values the tests write are shallow.

use std::fmt::{self, Write};
use std::str::Chars;

/// One JSON value. Numbers keep their written text.
#[derive(Clone, Debug, PartialEq)]
pub enum Json {
    Null,
    Bool(bool),
    Number(String),
    String(String),
    Array(Vec<Json>),
    Object(Vec<(String, Json)>),
}

impl Json {
    /// An object with `members` in the order given.
    pub fn object<'a>(members: impl IntoIterator<Item = (&'a str, Json)>) -> Json {
        Json::Object(
            members
                .into_iter()
                .map(|(k, v)| (k.to_string(), v))
                .collect(),
        )
    }

    /// An array of numbers.
    pub fn numbers(values: &[u32]) -> Json {
        Json::Array(values.iter().map(|&v| Json::from(v)).collect())
    }

    /// The member `key` of an object; `None` for a missing key or a non-object.
    pub fn get(&self, key: &str) -> Option<&Json> {
        match self {
            Json::Object(members) => members.iter().find(|m| m.0 == key).map(|m| &m.1),
            _ => None,
        }
    }

    pub fn as_str(&self) -> Option<&str> {
        match self {
            Json::String(text) => Some(text),
            _ => None,
        }
    }

    pub fn as_usize(&self) -> Option<usize> {
        match self {
            Json::Number(text) => text.parse().ok(),
            _ => None,
        }
    }

    pub fn as_bool(&self) -> Option<bool> {
        match self {
            Json::Bool(value) => Some(*value),
            _ => None,
        }
    }

    /// The elements of an array; empty for anything else.
    pub fn elements(&self) -> &[Json] {
        match self {
            Json::Array(elements) => elements,
            _ => &[],
        }
    }
}

impl From<&str> for Json {
    fn from(text: &str) -> Json {
        Json::String(text.to_string())
    }
}

impl From<u32> for Json {
    fn from(value: u32) -> Json {
        Json::Number(value.to_string())
    }
}

/// Compact JSON, without spaces; a string escapes `"`, `\` and control
/// characters.
impl fmt::Display for Json {
    fn fmt(&self, out: &mut fmt::Formatter) -> fmt::Result {
        match self {
            Json::Null => out.write_str("null"),
            Json::Bool(value) => write!(out, "{}", value),
            Json::Number(text) => out.write_str(text),
            Json::String(text) => write_string(out, text),
            Json::Array(elements) => {
                out.write_char('[')?;
                for (index, element) in elements.iter().enumerate() {
                    if index > 0 {
                        out.write_char(',')?;
                    }
                    write!(out, "{}", element)?;
                }
                out.write_char(']')
            }
            Json::Object(members) => {
                out.write_char('{')?;
                for (index, (key, value)) in members.iter().enumerate() {
                    if index > 0 {
                        out.write_char(',')?;
                    }
                    write_string(out, key)?;
                    write!(out, ":{}", value)?;
                }
                out.write_char('}')
            }
        }
    }
}

fn write_string(out: &mut fmt::Formatter, text: &str) -> fmt::Result {
    out.write_char('"')?;
    for c in text.chars() {
        match c {
            '"' => out.write_str("\\\"")?,
            '\\' => out.write_str("\\\\")?,
            c if (c as u32) < 0x20 => write!(out, "\\u{:04x}", c as u32)?,
            c => out.write_char(c)?,
        }
    }
    out.write_char('"')
}

/// A container being read: an array, or an object with the key of the member
/// whose value is being read.
enum Open {
    Array(Vec<Json>),
    Object(Vec<(String, Json)>, String),
}

/// Parses one JSON document; the error says what was wrong and where.
pub fn parse(text: &str) -> Result<Json, String> {
    let mut reader = Reader {
        chars: text.chars(),
        offset: 0,
    };
    let mut open: Vec<Open> = Vec::new();
    loop {
        // Read a value; containers are opened and read member by member.
        let mut value = match reader.next_significant() {
            Some('[') => {
                if reader.peek_significant() == Some(']') {
                    reader.next_significant();
                    Json::Array(Vec::new())
                } else {
                    open.push(Open::Array(Vec::new()));
                    continue;
                }
            }
            Some('{') => match reader.next_significant() {
                Some('}') => Json::Object(Vec::new()),
                Some('"') => {
                    let key = reader.string_body()?;
                    reader.expect(':')?;
                    open.push(Open::Object(Vec::new(), key));
                    continue;
                }
                _ => return Err(reader.error("expected a key or `}`")),
            },
            Some('"') => Json::String(reader.string_body()?),
            Some(c) => reader.scalar(c)?,
            None => return Err(reader.error("unexpected end of input")),
        };
        // Put the value into its container, closing containers that end here.
        loop {
            match open.last_mut() {
                None => {
                    return match reader.next_significant() {
                        None => Ok(value),
                        Some(_) => Err(reader.error("trailing characters")),
                    };
                }
                Some(Open::Array(elements)) => {
                    elements.push(value);
                    match reader.next_significant() {
                        Some(',') => break,
                        Some(']') => {}
                        _ => return Err(reader.error("expected `,` or `]`")),
                    }
                }
                Some(Open::Object(members, key)) => {
                    members.push((std::mem::take(key), value));
                    match reader.next_significant() {
                        Some(',') => {
                            reader.expect('"')?;
                            *key = reader.string_body()?;
                            reader.expect(':')?;
                            break;
                        }
                        Some('}') => {}
                        _ => return Err(reader.error("expected `,` or `}`")),
                    }
                }
            }
            value = match open.pop() {
                Some(Open::Array(elements)) => Json::Array(elements),
                Some(Open::Object(members, _)) => Json::Object(members),
                None => unreachable!("a container was open"),
            };
        }
    }
}

struct Reader<'a> {
    chars: Chars<'a>,
    offset: usize,
}

impl Reader<'_> {
    fn next(&mut self) -> Option<char> {
        let c = self.chars.next()?;
        self.offset += c.len_utf8();
        Some(c)
    }

    fn next_significant(&mut self) -> Option<char> {
        loop {
            match self.next() {
                Some(' ' | '\t' | '\n' | '\r') => {}
                other => return other,
            }
        }
    }

    fn peek_significant(&self) -> Option<char> {
        self.chars
            .clone()
            .find(|c| !matches!(c, ' ' | '\t' | '\n' | '\r'))
    }

    fn expect(&mut self, wanted: char) -> Result<(), String> {
        match self.next_significant() {
            Some(c) if c == wanted => Ok(()),
            _ => Err(self.error(&format!("expected `{}`", wanted))),
        }
    }

    fn error(&self, what: &str) -> String {
        format!("JSON: {} at byte {}", what, self.offset)
    }

    /// The rest of a string whose opening quotation mark has been read.
    fn string_body(&mut self) -> Result<String, String> {
        let mut text = String::new();
        loop {
            match self.next() {
                Some('"') => return Ok(text),
                Some('\\') => {
                    let c = match self.next() {
                        Some('"') => '"',
                        Some('\\') => '\\',
                        Some('/') => '/',
                        Some('b') => '\u{8}',
                        Some('f') => '\u{c}',
                        Some('n') => '\n',
                        Some('r') => '\r',
                        Some('t') => '\t',
                        Some('u') => self.unicode_escape()?,
                        _ => return Err(self.error("bad escape")),
                    };
                    text.push(c);
                }
                Some(c) => text.push(c),
                None => return Err(self.error("unterminated string")),
            }
        }
    }

    /// After `\u`: four hex digits, or a surrogate pair of two escapes.
    fn unicode_escape(&mut self) -> Result<char, String> {
        let high = self.hex4()?;
        if !(0xD800..0xDC00).contains(&high) {
            return char::from_u32(high).ok_or_else(|| self.error("bad \\u escape"));
        }
        if self.next() != Some('\\') || self.next() != Some('u') {
            return Err(self.error("unpaired surrogate"));
        }
        let low = self.hex4()?;
        if !(0xDC00..0xE000).contains(&low) {
            return Err(self.error("unpaired surrogate"));
        }
        char::from_u32(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00))
            .ok_or_else(|| self.error("bad surrogate pair"))
    }

    fn hex4(&mut self) -> Result<u32, String> {
        let mut value = 0;
        for _ in 0..4 {
            let digit = self.next().and_then(|c| c.to_digit(16));
            value = value * 16 + digit.ok_or_else(|| self.error("bad \\u escape"))?;
        }
        Ok(value)
    }

    /// `null`, `true`, `false` or a number, whose first character is `first`.
    fn scalar(&mut self, first: char) -> Result<Json, String> {
        let mut word = first.to_string();
        while let Some(c) = self.chars.clone().next() {
            if !(c.is_ascii_alphanumeric() || matches!(c, '-' | '+' | '.')) {
                break;
            }
            word.push(c);
            self.next();
        }
        match word.as_str() {
            "null" => Ok(Json::Null),
            "true" => Ok(Json::Bool(true)),
            "false" => Ok(Json::Bool(false)),
            _ if word.parse::<f64>().is_ok() => Ok(Json::Number(word)),
            _ => Err(self.error(&format!("unexpected `{}`", word))),
        }
    }
}
