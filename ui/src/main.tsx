import './app/i18n';
import './app/styles/index.css';
import { startWindow } from './app/entry';

startWindow();
